#!/usr/bin/env python3
"""The wallet's money commands on real nodes. A wallet whose key the chain's
coinbases paid sends to a second node's wallet: "send" on the one and
"receive" on the other, in "listtransactions" and "gettransaction", the
payment received once a block holds it. On one node: "sendfrom" charges its
account and refuses more than the account holds; the command-line client
sends and lists a payment; a raw request with an
address twice in "sendmany" is refused and sends nothing; with every coin
locked a send fails and unlocked it passes, and a restart forgets the locks;
a wallet unlocked for staking only refuses all three sends.

Usage: rpc_money.py <node program> <quorvelle-make-fixture-chain> <quorvelle-make-test-wallet>
                    <quorvelle-make-next-block> <command-line client>
"""

import json
import os
import sys
import unittest

from filterwire import INV_TX, Block, hex_hash, inv_payload
from nodenet import PEER_TIMEOUT, NodeTestCase, Peer, RPCError, read_block_records, run, wait_for

WALLET_TOOL = None
NEXT_BLOCK_TOOL = None
CLIENT = None
PASSPHRASE = "money test passphrase"
# Past the wallet's coinbase maturity (70 deep), so some coins are spendable.
CHAIN_BLOCKS = 80
TIP_TIMEOUT = 120


class RPCMoneyTest(NodeTestCase):
    def refusal(self, node, method, *params):
        """(code, message) of the error the call must give."""
        with self.assertRaises(RPCError) as caught:
            node.rpc(method, *params)
        return caught.exception.code, caught.exception.message

    def start_pair(self):
        """Node A with the funded test wallet, node B connected to it with a fresh one, both at the tip of
        a chain whose coinbases paid A; (a, b, chain file)."""
        a = self.new_node("a")
        address = run(WALLET_TOOL, a.datadir, "1").split()[0]
        chain_path = os.path.join(self.tmp.name, "chain.dat")
        tip = run(self.FIXTURE_TOOL, "--payto", address, "--v1-coinbase", chain_path, str(CHAIN_BLOCKS)).split()[0]
        a.start(["-loadblock=" + chain_path]).wait_started()
        b = self.new_node("b", connect=[a.port])
        b.start(["-loadblock=" + chain_path]).wait_started()
        for node in (a, b):
            self.wait_tip(node, tip, TIP_TIMEOUT)
        return a, b, chain_path

    def peer_of(self, node):
        peer = Peer(node.port)
        self.addCleanup(peer.close)
        peer.handshake(CHAIN_BLOCKS)
        return peer

    def raw_tx(self, node, txid):
        """The transaction as the node's memory pool hands it to a peer."""
        peer = self.peer_of(node)
        peer.send("getdata", inv_payload([(INV_TX, bytes.fromhex(txid)[::-1])]))
        return peer.wait_for_command("tx")

    def confirm(self, chain_path, txid, *nodes):
        """A block on the chain file's tip holding the transaction (fetched from the first node's memory
        pool), handed to every node; its hash once each has it as tip."""
        raw_tx = self.raw_tx(nodes[0], txid)
        block_path = os.path.join(self.tmp.name, "next-%s.dat" % txid[:8])
        block_hash = run(NEXT_BLOCK_TOOL, chain_path, block_path, raw_tx.hex()).split()[0]
        raw_block = read_block_records(block_path)[0]
        self.assertEqual(hex_hash(Block(raw_block).hash), block_hash)
        for node in nodes:
            self.peer_of(node).send("block", raw_block)
        for node in nodes:
            self.wait_tip(node, block_hash, TIP_TIMEOUT)
        return block_hash

    def test_a_payment_is_sent_received_and_confirmed(self):
        a, b, chain_path = self.start_pair()
        balance_a = a.rpc("getbalance")
        self.assertGreater(balance_a, 1)
        address_b = b.rpc("getnewaddress", "from a")
        txid = a.rpc("sendtoaddress", address_b, 1, "for b", "bob")
        self.assertEqual(len(txid), 64)

        sent = [e for e in a.rpc("listtransactions") if e.get("txid") == txid]
        self.assertEqual(len(sent), 1, sent)
        self.assertEqual((sent[0]["category"], sent[0]["address"], sent[0]["amount"], sent[0]["confirmations"],
                          sent[0]["comment"], sent[0]["to"]), ("send", address_b, -1, 0, "for b", "bob"))
        details = a.rpc("gettransaction", txid)
        self.assertEqual(details["amount"], -1)
        self.assertLessEqual(details["fee"], 0)
        self.assertEqual([d["category"] for d in details["details"]], ["send"])

        # B holds it unconfirmed, from A's relay or (should B have connected after it) from a peer that
        # fetched it from A.
        self.peer_of(b).send("tx", self.raw_tx(a, txid))
        self.assertTrue(wait_for(lambda: any(e.get("txid") == txid for e in b.rpc("listtransactions")),
                                 PEER_TIMEOUT), b.log()[-3000:])
        received = [e for e in b.rpc("listtransactions") if e.get("txid") == txid]
        self.assertEqual([(e["category"], e["account"], e["address"], e["amount"]) for e in received],
                         [("receive", "from a", address_b, 1)])
        self.assertNotIn("fee", b.rpc("gettransaction", txid))
        self.assertEqual(b.rpc("getreceivedbyaddress", address_b), 0)
        self.assertEqual(b.rpc("getreceivedbyaddress", address_b, 0), 1)
        self.assertEqual(b.rpc("getbalance"), 0)

        # One more block holds it.
        block_hash = self.confirm(chain_path, txid, a, b)
        self.assertEqual(b.rpc("getreceivedbyaddress", address_b), 1)
        self.assertEqual(b.rpc("getreceivedbyaccount", "from a"), 1)
        self.assertEqual(b.rpc("getbalance"), 1)
        self.assertEqual(b.rpc("getbalance", "from a"), 1)
        confirmed = b.rpc("gettransaction", txid)
        self.assertEqual((confirmed["confirmations"], confirmed["blockhash"]), (1, block_hash))
        self.assertEqual(a.rpc("gettransaction", txid)["confirmations"], 1)
        self.assertEqual(b.rpc("listsinceblock", block_hash)["transactions"], [])
        self.assertEqual(b.rpc("listsinceblock", block_hash)["lastblock"], block_hash)
        for node in (a, b):
            self.assertEqual(node.stop(), 0)

    def test_accounts_duplicates_locks_and_the_staking_only_unlock(self):
        a = self.new_node("a")
        address = run(WALLET_TOOL, a.datadir, "1").split()[0]
        chain_path = os.path.join(self.tmp.name, "chain.dat")
        tip = run(self.FIXTURE_TOOL, "--payto", address, "--v1-coinbase", chain_path, str(CHAIN_BLOCKS)).split()[0]
        a.start(["-loadblock=" + chain_path]).wait_started()
        self.wait_tip(a, tip, TIP_TIMEOUT)
        elsewhere = a.rpc("getnewaddress", "elsewhere")

        # Every coin the chain paid locked: nothing to send; unlocked, the send passes.
        coins = [{"txid": hex_hash(Block(raw).txs[0].txid), "vout": 0} for raw in read_block_records(chain_path)]
        self.assertTrue(a.rpc("lockunspent", False, coins))
        self.assertEqual(len(a.rpc("listlockunspent")), len(coins))
        self.assertEqual(self.refusal(a, "sendtoaddress", elsewhere, 1)[0], -4)
        self.assertTrue(a.rpc("lockunspent", True, coins[:len(coins) // 2]))
        self.assertEqual(len(a.rpc("sendtoaddress", elsewhere, 1)), 64)
        # The same from the command line, whose words become a real amount.
        txid = run(CLIENT, *a.rpc_options(), "sendtoaddress", elsewhere, "1").strip()
        self.assertEqual(len(txid), 64)
        self.assertIn(txid, [e.get("txid") for e in json.loads(run(CLIENT, *a.rpc_options(), "listtransactions"))])

        # An account holds what was moved to it; more is refused, the rest goes with its fee.
        self.assertTrue(a.rpc("move", "", "spending", 2))
        self.assertEqual(self.refusal(a, "sendfrom", "spending", elsewhere, 2.5, 0),
                         (-6, "Account has insufficient funds"))
        txid = a.rpc("sendfrom", "spending", elsewhere, 1.5, 0)
        fee = a.rpc("gettransaction", txid)["fee"]
        self.assertAlmostEqual(a.rpc("getbalance", "spending", 0), 0.5 + fee, places=8)
        self.assertEqual([e["category"] for e in a.rpc("listtransactions", "spending")],
                         ["move", "send"])

        # A repeated member of a raw request's object is seen, and nothing is sent.
        balance = a.rpc("getbalance")
        conn = a.rpc_connection()
        self.addCleanup(conn.close)
        body = '{"method":"sendmany","params":["",{"%s":1,"%s":2}],"id":1}' % (elsewhere, elsewhere)
        conn.request("POST", "/", body, a.rpc_headers())
        reply = json.loads(conn.getresponse().read().decode(), object_pairs_hook=dict)
        self.assertEqual(reply["error"], {"code": -8, "message": "Invalid parameter, duplicated address: " +
                                          elsewhere})
        self.assertEqual(a.rpc("getbalance"), balance)

        # A restart forgets the locks.
        self.assertEqual(len(a.rpc("listlockunspent")), len(coins) - len(coins) // 2)
        self.assertEqual(a.stop(), 0)
        a.start().wait_started()
        self.assertEqual(a.rpc("listlockunspent"), [])

        # Unlocked for staking only, no send passes; relocked, each asks for the passphrase.
        self.assertIn("wallet encrypted", a.rpc("encryptwallet", PASSPHRASE))
        self.assertEqual(a.wait_exit(), 0)
        a.start().wait_started()
        self.assertIsNone(a.rpc("walletpassphrase", PASSPHRASE, 600, True))
        sends = [("sendtoaddress", elsewhere, 1), ("sendfrom", "", elsewhere, 1),
                 ("sendmany", "", {elsewhere: 1})]
        for call in sends:
            self.assertEqual(self.refusal(a, *call), (-18, "Error: Wallet is unlocked for staking only."))
        self.assertIsNone(a.rpc("walletlock"))
        for call in sends:
            self.assertEqual(self.refusal(a, *call)[0], -13)
        self.assertEqual(a.rpc("getbalance"), balance)
        self.assertEqual(a.stop(), 0)


if __name__ == "__main__":
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    CLIENT = sys.argv.pop(5)
    NEXT_BLOCK_TOOL = sys.argv.pop(4)
    WALLET_TOOL = sys.argv.pop(3)
    NodeTestCase.FIXTURE_TOOL = sys.argv.pop(2)
    NodeTestCase.PROGRAM = sys.argv.pop(1)
    unittest.main(module="__main__", verbosity=2)
