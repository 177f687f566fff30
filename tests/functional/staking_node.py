#!/usr/bin/env python3
"""A node stakes the first proof-of-stake block of the test network and its
peers take it.

The staker S starts with a wallet.dat from the test wallet tool whose key the
coinbases of a 1300-block fixture chain pay (blocks ten minutes apart, so the
early coins are days old), with three peers that have the same chain. Once
its tip is the last proof-of-work block and its three peers are connected,
its staking thread finds a kernel among those coins and signs block 1301,
which every peer checks (its stake kernel) and takes as its tip.

Usage: staking_node.py <quorvelled-easywork> <quorvelle-make-fixture-chain> <quorvelle-make-test-wallet>
"""

import os
import subprocess

import nodenet
from nodenet import NodeTestCase, wait_for

LAST_WORK_HEIGHT = 1300
SPACING = 600
# Bounds of the waits (the suite runs on a loaded machine). The staking
# thread checks for its peers, its tip and the switch height in steps of up
# to a minute.
IMPORT_TIMEOUT = 600
STAKE_TIMEOUT = 600
PEERS = 3


class StakingTest(NodeTestCase):

    def run_tool(self, *args):
        out = subprocess.run(list(args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=600, check=True)
        return out.stdout.decode().split()

    def test_staker_signs_block_1301_and_peers_take_it(self):
        staker = self.new_node("s", extra=("-debug", "-printcoinstake"))
        address = self.run_tool(self.WALLET_TOOL, staker.datadir, "1")[0]
        chain_path = os.path.join(self.tmp.name, "chain.dat")
        (tip,) = self.run_tool(self.FIXTURE_TOOL, "--payto", address, "--spacing", str(SPACING), chain_path,
                               str(LAST_WORK_HEIGHT))

        staker.start(["-loadblock=" + chain_path]).wait_started()
        self.wait_tip(staker, tip, IMPORT_TIMEOUT)
        # The wallet's days-old coins weigh, as the staking report shows.
        info = staker.rpc("getstakinginfo")
        self.assertGreater(info["averageweight"], 0, info)
        self.assertGreaterEqual(info["totalweight"], info["averageweight"], info)
        # Both reports weigh the same coins; coin age grows between two calls,
        # so the mining report's weights lie between two staking reports.
        mining = staker.rpc("getmininginfo")
        later = staker.rpc("getstakinginfo")
        for field, key in (("average", "averageweight"), ("total", "totalweight")):
            self.assertGreaterEqual(mining["stakeweight"][field], info[key], (mining, info))
            self.assertLessEqual(mining["stakeweight"][field], later[key], (mining, later))
        self.assertEqual(set(mining["stakeweight"]), {"average", "total"})
        peers = []
        for i in range(PEERS):
            peer = self.new_node("p%d" % i, connect=[staker.port], extra=("-debug", "-staking=0"))
            peer.start(["-loadblock=" + chain_path]).wait_started()
            peers.append(peer)
        for peer in peers:
            self.wait_tip(peer, tip, IMPORT_TIMEOUT)

        staked = wait_for(lambda: not staker.running() or staker.best()[1] == LAST_WORK_HEIGHT + 1, STAKE_TIMEOUT)
        self.assertTrue(staker.running(), staker.log()[-3000:])
        self.assertTrue(staked, "no block staked:\n" + staker.log()[-5000:])
        stake_hash = staker.best()[0]
        log = staker.log_since_start()
        self.assertIn("CreateCoinStake : kernel found\n", log)
        # The coinbases pay to a key hash; the stake pays the key itself.
        self.assertIn("CreateCoinStake : added kernel type=2\n", log)
        self.assertIn("CheckStake() : new proof-of-stake-velocity block found\n  hash: %s" % stake_hash, log)

        for peer in peers:
            self.wait_tip(peer, stake_hash, STAKE_TIMEOUT)
            self.assertEqual(peer.best(), (stake_hash, LAST_WORK_HEIGHT + 1))
            # The peer checked the block's stake kernel.
            self.assertIn("CheckStakeKernelHash() : check modifier=", peer.log_since_start())
        for node in [staker, *peers]:
            self.assertEqual(node.stop(), 0)


if __name__ == "__main__":
    nodenet.main(__doc__, "WALLET_TOOL")
