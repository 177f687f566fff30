#!/usr/bin/env python3
"""The node's wallet as a user meets it through files and the log: a fresh
node creates wallet.dat with its key pool and default address and, restarted,
loads the same file without rewriting it; killed while it runs, it restarts
with its wallet intact; a wallet encrypted by the test tool loads locked; and
"-disablewallet" runs the node without any wallet file.

Usage: wallet_node.py <node program> <quorvelle-make-test-wallet>
"""

import os
import re
import signal
import subprocess

from nodenet import NodeTestCase, main

BASE58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def secret_bytes(text):
    """The 32 secret bytes of a private key as text (version, secret, compressed flag, checksum)."""
    number = 0
    for c in text:
        number = number * 58 + BASE58.index(c)
    payload = number.to_bytes(38, "big")
    return payload[1:33]


# What the loader reports when a wallet file is not as it should be.
LOAD_TROUBLE = ("Error loading wallet.dat", "Warning: error reading wallet.dat", "wallet.dat corrupt",
                "Error reading wallet database", "Rewriting wallet.dat")


def wallet_sizes(log):
    """The key pool, transaction and address book sizes start-up logged last."""
    sizes = {}
    for name in ("setKeyPool", "mapWallet", "mapAddressBook"):
        found = re.findall(r"%s\.size\(\) = (\d+)" % name, log)
        sizes[name] = int(found[-1]) if found else None
    return sizes


class WalletNodeTest(NodeTestCase):
    def wallet_path(self, node):
        return os.path.join(node.datadir, "testnet", "wallet.dat")

    def assert_loaded_cleanly(self, node):
        log = node.log_since_start()
        for text in LOAD_TROUBLE:
            self.assertNotIn(text, log)
        self.assertIn("nFileVersion = 2000001", log)

    def make_wallet(self, datadir, keys, passphrase=None):
        args = [self.FIXTURE_TOOL, datadir, str(keys)] + ([passphrase] if passphrase else [])
        out = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             timeout=300, check=True).stdout.decode()
        return [line.split() for line in out.splitlines()]

    def test_a_new_wallet_is_created_and_loaded_again_unchanged(self):
        node = self.new_node("fresh")
        node.start().wait_started()
        log = node.log_since_start()
        self.assertIn("Performing wallet upgrade to 60000", log)
        self.assertEqual(wallet_sizes(log), {"setKeyPool": 100, "mapWallet": 0, "mapAddressBook": 1})
        self.assertEqual(os.stat(self.wallet_path(node)).st_mode & 0o777, 0o600)
        self.assertEqual(node.stop(), 0)
        # A clean stop leaves the file complete and no log folder behind.
        self.assertFalse(os.path.exists(os.path.join(node.datadir, "testnet", "database")))
        inode = os.stat(self.wallet_path(node)).st_ino

        node.start().wait_started()
        log = node.log_since_start()
        self.assert_loaded_cleanly(node)
        self.assertEqual(wallet_sizes(log), {"setKeyPool": 100, "mapWallet": 0, "mapAddressBook": 1})
        # Neither a new key nor a new file: the same wallet, loaded.
        self.assertNotIn("keypool added key", log)
        self.assertNotIn("Performing wallet upgrade", log)
        self.assertEqual(os.stat(self.wallet_path(node)).st_ino, inode)
        self.assertEqual(node.stop(), 0)

    def test_a_killed_node_restarts_with_its_wallet_intact(self):
        node = self.new_node("killed")
        node.start().wait_started()
        self.assertEqual(wallet_sizes(node.log_since_start())["setKeyPool"], 100)
        node.stop(signal.SIGKILL)
        # The environment's log is what the next start recovers from.
        self.assertTrue(os.path.isdir(os.path.join(node.datadir, "testnet", "database")))

        node.start().wait_started()
        log = node.log_since_start()
        self.assert_loaded_cleanly(node)
        self.assertEqual(wallet_sizes(log), {"setKeyPool": 100, "mapWallet": 0, "mapAddressBook": 1})
        self.assertNotIn("keypool added key", log)
        self.assertEqual(node.stop(), 0)

    def test_an_encrypted_wallet_loads_locked_and_the_node_runs(self):
        node = self.new_node("encrypted")
        keys = self.make_wallet(node.datadir, 3, "test passphrase")
        self.assertEqual(len(keys), 3)
        with open(self.wallet_path(node), "rb") as f:
            content = f.read()
        # No known key is in the file in the clear, as it is in a plain one.
        plain = os.path.join(self.tmp.name, "plain")
        self.assertEqual(self.make_wallet(plain, 3), keys)
        with open(os.path.join(plain, "testnet", "wallet.dat"), "rb") as f:
            content_plain = f.read()
        for _, secret in keys:
            self.assertIn(secret_bytes(secret), content_plain)
            self.assertNotIn(secret_bytes(secret), content)

        node.start().wait_started()
        log = node.log_since_start()
        self.assert_loaded_cleanly(node)
        # Locked, the pool cannot be refilled, and the staker waits.
        self.assertEqual(wallet_sizes(log), {"setKeyPool": 100, "mapWallet": 0, "mapAddressBook": 1})
        self.assertNotIn("keypool added key", log)
        self.assertNotIn("keypool reserve", log)
        self.assertTrue(node.running())
        self.assertEqual(node.stop(), 0)

    def test_disablewallet_runs_the_node_without_a_wallet(self):
        node = self.new_node("nowallet", extra=["-disablewallet"])
        node.start().wait_started()
        log = node.log_since_start()
        self.assertIn("Wallet disabled!", log)
        self.assertNotIn("Verifying wallet", log)
        self.assertEqual(wallet_sizes(log), {"setKeyPool": 0, "mapWallet": 0, "mapAddressBook": 0})
        self.assertNotIn("StakeMiner started", log)
        self.assertEqual(node.stop(), 0)
        names = os.listdir(os.path.join(node.datadir, "testnet"))
        self.assertNotIn("wallet.dat", names)
        self.assertFalse([n for n in names if n.startswith("database")], names)
        self.assertNotIn("Flush(", node.log_since_start())


if __name__ == "__main__":
    main(__doc__)
