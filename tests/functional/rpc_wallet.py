#!/usr/bin/env python3
"""The wallet commands over RPC on real nodes: "encryptwallet" from the
command-line client stops the node by itself; restarted, the wallet is locked,
a timed unlock shows in "getinfo" and lets "dumpprivkey" through until it
relocks; "backupwallet" writes a file another node loads, and refuses the
wallet file itself. A key that chain coinbases paid, imported into a fresh
node, shows its coins at once with a rescan, and without one only after a
restart with "-rescan".

Usage: rpc_wallet.py <node program> <client program> <quorvelle-make-fixture-chain>
                     <quorvelle-make-test-wallet>
"""

import os
import shutil
import subprocess
import sys
import time
import unittest

from nodenet import PEER_TIMEOUT, NodeTestCase, RPCError, run, wait_for

CLIENT = None
WALLET_TOOL = None
PASSPHRASE = "correct horse battery staple"
# Past the coinbase maturity of the wallet (70 blocks deep), so some coins are spendable.
CHAIN_BLOCKS = 80
TIP_TIMEOUT = 120


def now_millis():
    return int(time.time() * 1000)


class RPCWalletTest(NodeTestCase):
    def refused_with(self, code, node, method, *params):
        try:
            node.rpc(method, *params)
        except RPCError as error:
            return error.code == code
        return False

    def dump_within_unlock(self, node, address, seconds):
        """The key dumped during an unlock of `seconds`. A machine too loaded to
        ask within the time may try again; a refusal in time is a failure."""
        for _ in range(5):
            start = time.monotonic()
            self.assertIsNone(node.rpc("walletpassphrase", PASSPHRASE, seconds))
            try:
                return node.rpc("dumpprivkey", address)
            except RPCError as error:
                self.assertEqual(error.code, -13, error.message)
                self.assertGreaterEqual(time.monotonic() - start, seconds, "locked before its time")
            self.assertTrue(wait_for(lambda: node.rpc("getinfo")["unlocked_until"] == 0, PEER_TIMEOUT))
        self.fail("no dumpprivkey within %d s of an unlock in five tries" % seconds)

    def test_encrypt_unlock_and_back_up(self):
        node = self.new_node("first")
        node.start().wait_started()
        address = node.rpc("getnewaddress", "kept")
        info = node.rpc("getinfo")
        self.assertFalse(info["encrypted"])
        self.assertNotIn("unlocked_until", info)

        done = subprocess.run([CLIENT, *node.rpc_options(), "encryptwallet", PASSPHRASE], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=PEER_TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("wallet encrypted; Quorvelle server stopping", done.stdout.decode())
        self.assertEqual(node.wait_exit(), 0)

        node.start().wait_started()
        info = node.rpc("getinfo")
        self.assertTrue(info["encrypted"])
        self.assertTrue(info["locked"])
        self.assertEqual(info["unlocked_until"], 0)
        self.assert_refused(-13, node, "dumpprivkey", address)
        self.assert_refused(-14, node, "walletpassphrase", "wrong", 60)

        # A minute's unlock: "unlocked_until" in milliseconds, a minute ahead.
        before = now_millis()
        self.assertIsNone(node.rpc("walletpassphrase", PASSPHRASE, 60))
        after = now_millis()
        info = node.rpc("getinfo")
        self.assertFalse(info["locked"])
        self.assertGreaterEqual(info["unlocked_until"], before + 60000 - 1000)
        self.assertLessEqual(info["unlocked_until"], after + 60000 + 1000)
        self.assertIsNone(node.rpc("walletlock"))
        info = node.rpc("getinfo")
        self.assertTrue(info["locked"])
        self.assertEqual(info["unlocked_until"], 0)

        # Two seconds: the key comes out, then the wallet locks by itself.
        secret = self.dump_within_unlock(node, address, 2)
        self.assertTrue(wait_for(lambda: self.refused_with(-13, node, "dumpprivkey", address), PEER_TIMEOUT))
        self.assertEqual(node.rpc("getinfo")["unlocked_until"], 0)

        # A backup into a folder; never onto the wallet file itself.
        backups = os.path.join(self.tmp.name, "backups")
        os.makedirs(backups)
        self.assertIsNone(node.rpc("backupwallet", backups))
        wallet_path = os.path.join(node.datadir, "testnet", "wallet.dat")
        size = os.path.getsize(wallet_path)
        for destination in (os.path.join(node.datadir, "testnet"), wallet_path):
            self.assertEqual(self.assert_refused(-4, node, "backupwallet", destination), "Error: Wallet backup failed!")
        self.assertEqual(os.path.getsize(wallet_path), size)
        self.assertEqual(node.stop(), 0)
        # The log names the methods only.
        self.assertIn("ThreadRPCServer method=walletpassphrase", node.log())
        for text in (PASSPHRASE, secret):
            self.assertNotIn(text, node.log())

        # The copy is the same wallet on another node.
        other = self.new_node("restored")
        os.makedirs(os.path.join(other.datadir, "testnet"))
        shutil.copy(os.path.join(backups, "wallet.dat"), os.path.join(other.datadir, "testnet", "wallet.dat"))
        other.start().wait_started()
        info = other.rpc("validateaddress", address)
        self.assertTrue(info["ismine"])
        self.assertEqual(info["account"], "kept")
        self.assertTrue(other.rpc("getinfo")["locked"])
        # An unlock past the end of time lasts until the wallet is locked
        # otherwise, and its relock does not hold the node's stop up.
        self.assertIsNone(other.rpc("walletpassphrase", PASSPHRASE, 2 ** 62))
        self.assertEqual(other.rpc("getinfo")["unlocked_until"], 2 ** 63 - 1)
        self.assertEqual(other.rpc("dumpprivkey", address), secret)
        self.assertEqual(other.stop(), 0)

    def test_an_imported_key_finds_its_coins(self):
        keys = os.path.join(self.tmp.name, "keys")
        address, secret = run(WALLET_TOOL, keys, "1").split()[:2]
        chain_path = os.path.join(self.tmp.name, "chain.dat")
        tip = run(self.FIXTURE_TOOL, "--payto", address, chain_path, str(CHAIN_BLOCKS)).split()[0]

        later = self.new_node("later")
        at_once = self.new_node("at-once")
        for node in (later, at_once):
            node.start(["-loadblock=" + chain_path]).wait_started()
        for node in (later, at_once):
            self.wait_tip(node, tip, TIP_TIMEOUT)
            self.assertEqual(node.rpc("getinfo")["balance"], 0)

        # Without a rescan the key is the wallet's, its coins are not yet.
        self.assertIsNone(later.rpc("importprivkey", secret, "found", False))
        self.assertTrue(later.rpc("validateaddress", address)["ismine"])
        self.assertEqual(later.rpc("getinfo")["balance"], 0)
        self.assertEqual(later.stop(), 0)
        later.start(["-rescan"]).wait_started()
        balance = later.rpc("getinfo")["balance"]
        self.assertGreater(balance, 0)
        self.assertEqual(later.rpc("getaccount", address), "found")

        # With the rescan they are there at once.
        self.assertIsNone(at_once.rpc("importprivkey", secret))
        self.assertEqual(at_once.rpc("getinfo")["balance"], balance)
        self.assert_refused(-5, at_once, "importprivkey", secret[:-1])
        for node in (later, at_once):
            self.assertEqual(node.stop(), 0)
            self.assertNotIn(secret, node.log())


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    WALLET_TOOL = sys.argv.pop(4)
    NodeTestCase.FIXTURE_TOOL = sys.argv.pop(3)
    CLIENT = sys.argv.pop(2)
    NodeTestCase.PROGRAM = sys.argv.pop(1)
    unittest.main(module="__main__", verbosity=2)
