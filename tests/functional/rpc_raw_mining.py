#!/usr/bin/env python3
"""Raw transactions, external mining and the staking switch on whole nodes.

Two connected easy-work nodes on a fixture chain (below the last proof-of-work
height) whose coinbases pay a key of node A's wallet:

- "getwork" solved here with scrypt becomes the tip, paying A's wallet;
- a block assembled from "getblocktemplate" is taken by "submitblock" once;
- a payment built with "createrawtransaction" from a known coinbase, signed
  by the wallet, sent, pooled, mined in an assembled block, and refused when
  sent again; a 2-of-2 multisignature spend signed by each node on its own
  copy and completed by merging the two;
- a node without peers hands out no work; the command-line client prints
  "getmininginfo" in its order;
- with a wallet unlocked for staking only, signing from the wallet is refused,
  and the staking switch follows the option map while the staker runs.

Usage: rpc_raw_mining.py <quorvelled-easywork> <quorvelle-make-fixture-chain>
                         <quorvelle-make-test-wallet> <quorvelled>
(the last as the command-line client)
"""

import json
import time

import nodenet
from miningwire import assemble_block, solve_work
from nodenet import PEER_TIMEOUT, NodeTestCase, RPCError, run, wait_for

PASSPHRASE = "raw and mining"
# Coinbases mature 50 blocks deep; a few of the first ones are spent here.
CHAIN_BLOCKS = 60
TIP_TIMEOUT = 120
COIN = 100000000


class RawMiningTest(NodeTestCase):
    def refused_with(self, code, node, method, *params):
        try:
            node.rpc(method, *params)
        except RPCError as error:
            return error.code == code and (code != -9 or error.message == "Quorvelle is not connected!")
        return False

    def raw_reply(self, node, method, *params):
        """The reply text of a call, as the node wrote it."""
        conn = node.rpc_connection()
        try:
            conn.request("POST", "/", json.dumps({"method": method, "params": list(params), "id": 1}),
                         node.rpc_headers())
            return conn.getresponse().read().decode()
        finally:
            conn.close()

    def start_pair(self, wallet_keys=1, passphrase=None):
        """Nodes A (wallet from the tool, coinbases paying its first key) and B, connected, on the chain.
        The coinbases are version 1, as the node's own below the switch: their coins carry no time, so
        the payments of that height, which carry none either, may spend them."""
        wallet_args = [str(wallet_keys)] + ([passphrase] if passphrase else [])
        return self.start_funded_pair(CHAIN_BLOCKS, wallet_args, ["--v1-coinbase"], TIP_TIMEOUT)

    def wait_height(self, node, height):
        self.assertTrue(wait_for(lambda: node.rpc("getblockcount") >= height, TIP_TIMEOUT),
                        "%d, not %d" % (node.rpc("getblockcount"), height))

    def coinbase_output(self, node, height):
        """(txid, value in base units) of the coinbase at height."""
        txid = node.rpc("getblock", node.rpc("getblockhash", height))["tx"][0]
        return txid, round(node.rpc("getrawtransaction", txid, 1)["vout"][0]["value"] * COIN)

    def mine_with(self, node, *raw_txs):
        """A block from node's template holding raw_txs (hex), submitted; its height."""
        template = node.rpc("getblocktemplate")
        self.assertIsNone(node.rpc("submitblock", assemble_block(template, [bytes.fromhex(t) for t in raw_txs])))
        self.assertEqual(node.rpc("getblockcount"), template["height"])
        return template["height"]

    def test_work_and_templates(self):
        a, b, _ = self.start_pair()
        height = a.rpc("getblockcount")

        first = a.rpc("getwork")
        work = a.rpc("getwork")
        self.assertEqual(list(work), ["midstate", "data", "hash1", "target"])
        self.assertNotEqual(first["data"], work["data"])
        self.assertTrue(a.rpc("getwork", solve_work(work)))
        self.wait_height(a, height + 1)
        self.wait_height(b, height + 1)
        coinbase = a.rpc("getblock", a.rpc("getbestblockhash"))["tx"][0]
        paid_to = a.rpc("getrawtransaction", coinbase, 1)["vout"][0]["scriptPubKey"]["addresses"][0]
        self.assertTrue(a.rpc("validateaddress", paid_to)["ismine"])
        # Work for the old tip is refused, solved or not.
        self.assertFalse(a.rpc("getwork", solve_work(first)))
        self.assert_refused(-8, a, "getwork", work["data"][:-2])

        template = a.rpc("getblocktemplate")
        self.assertEqual(template["height"], height + 2)
        block = assemble_block(template)
        self.assertIsNone(a.rpc("submitblock", block))
        self.assertEqual(a.rpc("getblockcount"), height + 2)
        self.wait_height(b, height + 2)
        self.assertEqual(a.rpc("submitblock", block), "rejected")
        self.assertEqual(self.assert_refused(-22, a, "submitblock", ""), "Block decode failed")

        # The client prints the mining report in its order.
        report = json.loads(run(self.CLIENT, *a.rpc_options(), "getmininginfo"), object_pairs_hook=lambda p: p)
        self.assertEqual([key for key, _ in report],
                         ["blocks", "currentblocksize", "currentblocktx", "difficulty", "errors", "generate",
                          "genproclimit", "hashespersec", "networkhashps", "pooledtx", "testnet", "stakeweight",
                          "stakeinterest", "netstakeweight"])
        self.assertIn(("testnet", True), report)

        # Its attempts at the closed peer count while they last: asked often
        # enough, it answers with no peer at all.
        lonely = self.new_node("lonely")
        lonely.start().wait_started()
        for method in ("getwork", "getworkex", "getblocktemplate"):
            self.assertTrue(wait_for(lambda method=method: self.refused_with(-9, lonely, method), PEER_TIMEOUT),
                            method)
        for node in (a, b, lonely):
            self.assertEqual(node.stop(), 0)

    def test_raw_payments_and_a_merged_multisig_spend(self):
        a, b, keys = self.start_pair()
        address_a = keys[0][0]
        address_b = b.rpc("getnewaddress")

        txid, value = self.coinbase_output(a, 1)
        raw = a.rpc("createrawtransaction", [{"txid": txid, "vout": 0}], {address_b: (value - COIN // 100) / COIN})
        decoded = a.rpc("decoderawtransaction", raw)
        # Below the switch: the version proof-of-work blocks take, without a time.
        self.assertEqual((decoded["version"], decoded["time"]), (1, 0))
        signed = a.rpc("signrawtransaction", raw)
        self.assertTrue(signed["complete"])
        # B holds no key for it.
        self.assertFalse(b.rpc("signrawtransaction", raw)["complete"])
        sent = a.rpc("sendrawtransaction", signed["hex"])
        self.assertIn(sent, a.rpc("getrawmempool"))
        self.assertTrue(wait_for(lambda: sent in b.rpc("getrawmempool"), PEER_TIMEOUT))
        pooled = a.rpc("getrawtransaction", sent, 1)
        self.assertEqual(pooled["hex"], signed["hex"])
        self.assertNotIn("blockhash", pooled)
        self.assertEqual(self.assert_refused(-22, a, "sendrawtransaction", signed["hex"]), "TX rejected")

        self.mine_with(a, signed["hex"])
        mined = a.rpc("getrawtransaction", sent, 1)
        self.assertEqual(mined["blockhash"], a.rpc("getbestblockhash"))
        self.assertEqual(mined["confirmations"], 1)
        self.assertEqual(self.raw_reply(a, "getrawtransaction", sent, 1).count('"time":'), 2)
        self.assertEqual(self.assert_refused(-5, a, "sendrawtransaction", signed["hex"]),
                         "transaction already in block chain")

        # A 2-of-2 address of a key of each node, known to both wallets.
        keys_2of2 = [a.rpc("validateaddress", address_a)["pubkey"], b.rpc("validateaddress", address_b)["pubkey"]]
        multisig = a.rpc("createmultisig", 2, keys_2of2)
        for node in (a, b):
            self.assertEqual(node.rpc("addmultisigaddress", 2, keys_2of2), multisig["address"])
        txid, value = self.coinbase_output(a, 2)
        funding = a.rpc("signrawtransaction", a.rpc("createrawtransaction", [{"txid": txid, "vout": 0}],
                                                    {multisig["address"]: (value - COIN // 100) / COIN}))
        funded = a.rpc("sendrawtransaction", funding["hex"])
        height = self.mine_with(a, funding["hex"])
        self.wait_height(b, height)

        spend = a.rpc("createrawtransaction", [{"txid": funded, "vout": 0}], {address_a: (value - COIN // 50) / COIN})
        halves = [node.rpc("signrawtransaction", spend) for node in (a, b)]
        for half in halves:
            self.assertFalse(half["complete"])
        merged = b.rpc("signrawtransaction", halves[0]["hex"] + halves[1]["hex"], None, [])
        self.assertTrue(merged["complete"])
        spent = b.rpc("sendrawtransaction", merged["hex"])
        self.assertTrue(wait_for(lambda: spent in a.rpc("getrawmempool"), PEER_TIMEOUT))
        for node in (a, b):
            self.assertEqual(node.stop(), 0)

    def test_staking_only_unlock_and_the_switch(self):
        a, b, _ = self.start_pair(passphrase=PASSPHRASE)
        txid, value = self.coinbase_output(a, 1)
        raw = a.rpc("createrawtransaction", [{"txid": txid, "vout": 0}], {b.rpc("getnewaddress"): 1})
        self.assertEqual(self.assert_refused(-13, a, "signrawtransaction", raw),
                         "Error: Please enter the wallet passphrase with walletpassphrase first.")
        self.assertIsNone(a.rpc("walletpassphrase", PASSPHRASE, 600, True))
        self.assertEqual(self.assert_refused(-18, a, "signrawtransaction", raw),
                         "Error: Wallet is unlocked for staking only.")
        # Given keys need no unlock.
        self.assertFalse(a.rpc("signrawtransaction", raw, None, [])["complete"])

        # "-staking" absent: the staker runs, the switch reads off.
        self.assertFalse(a.rpc("getgenerate"))
        self.assertTrue(a.rpc("getstakinginfo")["enabled"])
        for generate in (False, True, False, True):
            start = time.monotonic()
            self.assertIsNone(a.rpc("setgenerate", generate))
            self.assertLess(time.monotonic() - start, PEER_TIMEOUT)
            self.assertEqual(a.rpc("getgenerate"), generate)
            self.assertEqual(a.rpc("getstakinginfo")["enabled"], generate)
            self.assertEqual(a.rpc("getmininginfo")["generate"], generate)
        self.assertIsNone(a.rpc("setgenerate", True, 0))
        self.assertFalse(a.rpc("getgenerate"))
        self.assertEqual(a.rpc("getmininginfo")["genproclimit"], 0)
        info = a.rpc("getstakinginfo")
        self.assertFalse(info["staking"])
        self.assertIn('"expectedtime":18446744073709551615', self.raw_reply(a, "getstakinginfo"))
        for node in (a, b):
            self.assertEqual(node.stop(), 0)


if __name__ == "__main__":
    nodenet.main(__doc__, "WALLET_TOOL", "CLIENT")
