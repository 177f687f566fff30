#!/usr/bin/env python3
"""A node that mines its own blocks keeps a sound chain, and its own payments
pass every peer.

Node A (a wallet from the tool, 80 fixture blocks whose coinbases pay its first
key; version-2 coinbases, so every coin it starts with carries a time) and
node B, connected, below the switch height:

- a payment from A's coins is refused by A itself ("Insufficient funds"): a
  payment of that height carries no time and no node takes one stamped before
  a coin it spends; nothing reaches either memory pool;
- A mines with "getwork" solved here, with a "getblocktemplate" block sent back
  by "submitblock", and with "setgenerate" until its own coinbases mature;
- A pays B from them; B takes the payment from A, A's miner puts it into a
  block, and both end on the same tip with B holding the amount;
- both chains pass the deepest "verifychain", A restarts at the same tip and
  balance, and B, restarted, still has the payment.

Usage: mining_node.py <quorvelled-easywork> <quorvelle-make-fixture-chain>
                      <quorvelle-make-test-wallet>
"""

import nodenet
from miningwire import assemble_block, solve_work
from nodenet import PEER_TIMEOUT, NodeTestCase, RPCError, wait_for

CHAIN_BLOCKS = 80
# The wallet counts a coinbase as spendable this deep.
MATURITY = 70
TIP_TIMEOUT = 120
MINE_TIMEOUT = 600
PAYMENT = 12.5


class MiningNodeTest(NodeTestCase):
    def wait_same_tip(self, a, b, timeout=TIP_TIMEOUT):
        self.assertTrue(wait_for(lambda: a.rpc("getbestblockhash") == b.rpc("getbestblockhash"), timeout),
                        "A at %d, B at %d" % (a.rpc("getblockcount"), b.rpc("getblockcount")))

    def mine_until(self, node, done):
        """Runs node's own miner until done() holds."""
        self.assertIsNone(node.rpc("setgenerate", True, 1))
        try:
            self.assertTrue(wait_for(done, MINE_TIMEOUT), "mined to %d only" % node.rpc("getblockcount"))
        finally:
            self.assertIsNone(node.rpc("setgenerate", False))

    def test_own_blocks_and_payments_keep_a_sound_chain(self):
        a, b, _ = self.start_funded_pair(CHAIN_BLOCKS, timeout=TIP_TIMEOUT)
        address_b = b.rpc("getnewaddress")

        # Every coin of A carries a time: a payment now would be refused by
        # every node, so A does not make it.
        self.assertGreater(a.rpc("getbalance"), PAYMENT)
        with self.assertRaises(RPCError) as caught:
            a.rpc("sendtoaddress", address_b, PAYMENT)
        self.assertEqual((caught.exception.code, caught.exception.message), (-4, "Insufficient funds"))
        self.assertEqual(a.rpc("getrawmempool"), [])
        self.assertEqual(b.rpc("getrawmempool"), [])

        # Mined by hand, then by the node's own miner.
        self.assertTrue(a.rpc("getwork", solve_work(a.rpc("getwork"))))
        self.assertEqual(a.rpc("getblockcount"), CHAIN_BLOCKS + 1)
        template = a.rpc("getblocktemplate")
        self.assertIsNone(a.rpc("submitblock", assemble_block(template)))
        self.assertEqual(a.rpc("getblockcount"), CHAIN_BLOCKS + 2)
        first_own = CHAIN_BLOCKS + 1
        self.mine_until(a, lambda: a.rpc("getblockcount") >= first_own + MATURITY)
        self.wait_same_tip(a, b)
        coinbase = a.rpc("getrawtransaction", a.rpc("getblock", a.rpc("getblockhash", first_own))["tx"][0], 1)
        self.assertEqual(coinbase["version"], 1)

        # The payment spends A's own coinbases; B takes it, A mines it.
        txid = a.rpc("sendtoaddress", address_b, PAYMENT)
        self.assertEqual(a.rpc("getrawtransaction", txid, 1)["version"], 1)
        self.assertTrue(wait_for(lambda: txid in b.rpc("getrawmempool"), PEER_TIMEOUT))
        self.mine_until(a, lambda: a.rpc("gettransaction", txid)["confirmations"] >= 1)
        self.wait_same_tip(a, b)
        self.assertTrue(wait_for(lambda: b.rpc("getbalance") == PAYMENT, PEER_TIMEOUT), b.rpc("getbalance"))
        # B never took offence at A's payment or blocks.
        self.assertGreaterEqual(b.rpc("getconnectioncount"), 1)
        self.assertNotIn("Misbehaving", b.log_since_start())

        for node in (a, b):
            node.verify_chain()
        tip, balance = a.rpc("getbestblockhash"), a.rpc("getbalance")
        self.assertEqual(a.stop(), 0)
        a.start().wait_started()
        self.assertEqual(a.rpc("getbestblockhash"), tip)
        self.assertEqual(a.rpc("getbalance"), balance)
        self.assertEqual(b.stop(), 0)
        b.start().wait_started()
        self.assertEqual(b.rpc("getbestblockhash"), tip)
        self.assertEqual(b.rpc("getbalance"), PAYMENT)
        for node in (a, b):
            self.assertEqual(node.stop(), 0)


if __name__ == "__main__":
    nodenet.main(__doc__, "WALLET_TOOL")
