#!/usr/bin/env python3
"""The node's wallet following the chain, as a user meets it through files
and the log: a wallet whose key the chain's coinbases pay hears of each of
them once (the "-walletnotify" command), keeps them through a longer branch
that pays elsewhere, finds them again with "-rescan", and a copy of the
wallet from before the chain, or from before the branch, catches up from the
block its "bestblock" names.

Usage: wallet_chain.py <node program> <quorvelle-make-fixture-chain> <quorvelle-make-test-wallet>
"""

import os
import re
import shutil
import subprocess

import nodenet
from filterwire import Block, hex_hash
from nodenet import NodeTestCase, read, read_block_records, wait_for

CHAIN_BLOCKS = 30
FORK_HEIGHT = 20
BRANCH_BLOCKS = 15
# Bounds of the waits for a node's work (the suite runs on a loaded machine).
TIP_TIMEOUT = 120
NOTIFY_TIMEOUT = 120

# A first start has no peer addresses yet.
HARMLESS_ERRORS = ("CAddrman::Read() : open failed",)


def notified(path):
    """The hashes the notify command wrote, one a line, sorted: the commands run on threads of their own, so
    they may finish in any order."""
    return sorted(read(path).split())


class WalletChainTest(NodeTestCase):
    def run_tool(self, *args):
        out = subprocess.run(list(args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=300, check=True)
        return out.stdout.decode().split()

    def wallet_path(self, node):
        return os.path.join(node.datadir, "testnet", "wallet.dat")

    def start(self, node, name, *extra):
        """Starts the node with its notify command writing to <name>.txt; that file's path."""
        path = os.path.join(self.tmp.name, name + ".txt")
        node.start(["-walletnotify=echo %%s >> %s" % path, *extra]).wait_started()
        return path

    def stop(self, node):
        self.assertEqual(node.stop(), 0)
        errors = [line for line in node.log_since_start().splitlines()
                  if "ERROR" in line and not any(text in line for text in HARMLESS_ERRORS)]
        self.assertEqual(errors, [])

    def wait_notified(self, path, count):
        self.assertTrue(wait_for(lambda: len(notified(path)) >= count, NOTIFY_TIMEOUT),
                        "%d hashes notified, not %d" % (len(notified(path)), count))

    def test_wallet_follows_the_chain_and_rescans(self):
        node = self.new_node("w")
        address = self.run_tool(self.WALLET_TOOL, node.datadir, "1")[0]
        chain_path = os.path.join(self.tmp.name, "chain.dat")
        branch_path = os.path.join(self.tmp.name, "branch.dat")
        chain_tip, branch_tip = self.run_tool(self.FIXTURE_TOOL, "--payto", address, "--fork", str(FORK_HEIGHT),
                                              branch_path, str(BRANCH_BLOCKS), chain_path, str(CHAIN_BLOCKS))
        coinbases = [hex_hash(Block(raw).txs[0].txid) for raw in read_block_records(chain_path)]
        self.assertEqual(len(coinbases), CHAIN_BLOCKS)

        # Before the chain: the wallet has seen the genesis block only.
        self.start(node, "empty")
        self.stop(node)
        before_chain = os.path.join(self.tmp.name, "wallet-before-chain.dat")
        shutil.copy(self.wallet_path(node), before_chain)

        # The chain paying to the wallet: each coinbase new once.
        path = self.start(node, "chain", "-loadblock=" + chain_path)
        self.wait_tip(node, chain_tip, TIP_TIMEOUT)
        self.wait_notified(path, CHAIN_BLOCKS)
        self.stop(node)
        self.assertEqual(notified(path), sorted(coinbases))
        self.assertEqual(len(re.findall(r"AddToWallet [0-9a-f]{64}  new", node.log_since_start())), CHAIN_BLOCKS)
        before_branch = os.path.join(self.tmp.name, "wallet-before-branch.dat")
        shutil.copy(self.wallet_path(node), before_branch)

        # The longer branch pays elsewhere: nothing new for the wallet.
        path = self.start(node, "branch", "-loadblock=" + branch_path)
        self.wait_tip(node, branch_tip, TIP_TIMEOUT)
        self.stop(node)
        self.assertEqual(notified(path), [])

        # Each rescan finds the coinbases the main chain still holds, each
        # once: all of them found again, or from the older copies new ones.
        tip_height = FORK_HEIGHT + BRANCH_BLOCKS
        cases = [
            ("-rescan", None, ["-rescan"], 0, coinbases[:FORK_HEIGHT]),
            ("a copy from before the chain", before_chain, [], 0, coinbases[:FORK_HEIGHT]),
            # Its best block is off the main chain now: back to the fork.
            ("a copy from before the branch", before_branch, [], FORK_HEIGHT, coinbases[FORK_HEIGHT - 1:FORK_HEIGHT]),
        ]
        for what, wallet_copy, extra, start_height, expected in cases:
            with self.subTest(what):
                if wallet_copy:
                    shutil.copy(wallet_copy, self.wallet_path(node))
                path = self.start(node, "rescan-%d-%s" % (start_height, bool(wallet_copy)), *extra)
                self.assertIn("Rescanning last %d blocks (from block %d)...\n" % (tip_height - start_height,
                                                                                 start_height),
                              node.log_since_start())
                self.wait_notified(path, len(expected))
                self.stop(node)
                self.assertEqual(notified(path), sorted(expected))
                # A restart has nothing left to rescan.
                path = self.start(node, "again-%d-%s" % (start_height, bool(wallet_copy)))
                self.stop(node)
                self.assertNotIn("Rescanning", node.log_since_start())
                self.assertEqual(notified(path), [])


if __name__ == "__main__":
    nodenet.main(__doc__, "WALLET_TOOL")
