#!/usr/bin/env python3
"""The chain, transaction and peer query commands on whole nodes.

Node A imports a fixture chain with "-loadblock"; every answer is checked
against the fixture's own bytes: each block by height and by hash, in hex
and as an object; unspent, spent and pooled outputs (a transaction of the
extension file handed to A by a Python peer); after a restart the coin set
against the unspent outputs the test computes from the blocks; verifychain,
getcheckpoint and settxfee. Node B syncs from A for the peer commands: the
peer lists on both sides, a connection that never says "version", the
added-node list, its lookups with "-dns=0" and a one-time connection.

Usage: rpc_chain.py <quorvelled-easywork> <quorvelle-make-fixture-chain> <quorvelled>
(the last as the command-line client)
"""

import hashlib
import json
import socket
import subprocess
import sys
import tempfile

import nodenet
from filterwire import Block, hex_hash
from nodenet import CLOSED_PEER, NodeTestCase, Peer, RPCError, make_fixture, read_block_records, wait_for

FIXTURE_BLOCKS = 300
LOAD_TIMEOUT = 120
WAIT_TIMEOUT = 60
COIN = 100000000
CLIENT = None

ADDNODE_HELP = ("addnode <node> <add|remove|onetry>\n"
                "Attempts add or remove <node> from the addnode list or try a connection to <node> once.")

BASE58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def test_network_address(pubkey):
    """The test network's address text of a public key (version 111)."""
    key_id = hashlib.new("ripemd160", hashlib.sha256(pubkey).digest()).digest()
    data = bytes([111]) + key_id
    data += nodenet.sha256d(data)[:4]
    n, text = int.from_bytes(data, "big"), ""
    while n:
        n, r = divmod(n, 58)
        text = BASE58[r] + text
    return "1" * (len(data) - len(data.lstrip(b"\0"))) + text


def run_client(args):
    """What the command-line client prints; it must succeed."""
    done = subprocess.run([CLIENT, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=nodenet.PEER_TIMEOUT)
    if done.returncode != 0:
        raise AssertionError("client exited with %d: %s" % (done.returncode, done.stderr.decode()))
    return done.stdout.decode()


def amount(value):
    """Base units of an amount the node wrote in coins."""
    return round(value * COIN)


class RPCChainTest(NodeTestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture_dir = tempfile.TemporaryDirectory(prefix="quorvelle-rpc-chain-")
        cls.paths, cls.tips = make_fixture(cls.FIXTURE_TOOL, cls.fixture_dir.name, FIXTURE_BLOCKS, extension=1)
        cls.raw = read_block_records(cls.paths[0])
        cls.blocks = [Block(raw) for raw in cls.raw]
        cls.extension = [Block(raw) for raw in read_block_records(cls.paths[1])]
        # Height 0 is our genesis block, which the fixture builds on.
        cls.hashes = [hex_hash(cls.blocks[0].header[4:36])] + [hex_hash(b.hash) for b in cls.blocks]

    @classmethod
    def tearDownClass(cls):
        cls.fixture_dir.cleanup()

    def start_source(self, extra=()):
        a = self.new_node("a", extra=extra)
        a.start(("-loadblock=" + self.paths[0],))
        a.wait_started()
        self.wait_tip(a, self.tips[0], LOAD_TIMEOUT)
        return a

    def assertRPCError(self, node, code, message, method, *params):
        with self.assertRaises(RPCError) as raised:
            node.rpc(method, *params)
        self.assertEqual((raised.exception.code, raised.exception.message), (code, message), (method, params))

    def test_every_block_by_height_and_hash(self):
        a = self.start_source()
        conn = a.rpc_connection()
        tip = FIXTURE_BLOCKS
        self.assertEqual(a.rpc("getblockcount", connection=conn), tip)
        self.assertEqual(a.rpc("getbestblockhash", connection=conn), self.tips[0])
        for height, block_hash in enumerate(self.hashes):
            self.assertEqual(a.rpc("getblockhash", height, connection=conn), block_hash, height)
            raw = a.rpc("getblock", block_hash, False, connection=conn)
            info = a.rpc("getblock", block_hash, connection=conn)
            self.assertEqual(len(raw), 2 * info["size"], height)
            self.assertEqual((info["hash"], info["height"], info["confirmations"]),
                             (block_hash, height, tip - height + 1))
            # Without a predecessor or a successor one key fewer.
            self.assertEqual(len(info), 15 if height in (0, tip) else 16, height)
            self.assertEqual(info.get("nextblockhash"), self.hashes[height + 1] if height < tip else None)
            if height == 0:
                self.assertNotIn("previousblockhash", info)
                continue
            self.assertEqual(raw, self.raw[height - 1].hex(), height)
            self.assertEqual(info["previousblockhash"], self.hashes[height - 1])
            self.assertEqual(info["tx"], [hex_hash(tx.txid) for tx in self.blocks[height - 1].txs])
            self.assertEqual(info["flags"], "proof-of-work")
        conn.close()

        for height in (-1, tip + 1):
            self.assertRPCError(a, -1, "Block number out of range.", "getblockhash", height)
        for text in ("11" * 32, "not a hash"):
            self.assertRPCError(a, -5, "Block not found", "getblock", text)

        # The command-line client asks for the tip and prints it with its
        # transactions.
        tip_hash = run_client(a.rpc_options() + ["getbestblockhash"])
        self.assertEqual(tip_hash, self.tips[0] + "\n")
        printed = json.loads(run_client(a.rpc_options() + ["getblock", self.tips[0]]))
        self.assertEqual((printed["hash"], printed["height"]), (self.tips[0], tip))
        self.assertEqual(printed["tx"], [hex_hash(tx.txid) for tx in self.blocks[-1].txs])
        self.assertEqual(a.stop(), 0)

    def test_outputs_the_pool_and_the_coin_set(self):
        a = self.start_source()
        tip_block = self.blocks[-1]
        coinbase = tip_block.txs[0]
        value, script = coinbase.vout[0]
        out = a.rpc("gettxout", hex_hash(coinbase.txid), 0)
        self.assertEqual(list(out), ["bestblock", "confirmations", "value", "scriptPubKey", "version", "coinbase"])
        self.assertEqual((out["bestblock"], out["confirmations"], amount(out["value"]), out["coinbase"]),
                         (self.tips[0], 1, value, True))
        self.assertEqual(out["version"], coinbase.version)
        # The fixture's coinbases pay to a compressed public key.
        self.assertEqual(out["scriptPubKey"]["hex"], script.hex())
        self.assertEqual(out["scriptPubKey"]["type"], "pubkey")
        self.assertEqual(out["scriptPubKey"]["addresses"], [test_network_address(script[1:-1])])
        # The coinbase of height 1 went into the first spend; no output -1.
        self.assertIsNone(a.rpc("gettxout", hex_hash(self.blocks[0].txs[0].txid), 0))
        self.assertIsNone(a.rpc("gettxout", hex_hash(coinbase.txid), -1))

        # The extension's spend takes the change of the tip block's spend.
        tx = self.extension[0].txs[1]
        spent = tip_block.txs[1]
        self.assertIn((spent.txid, 1), [(prev, n) for prev, n, _ in tx.vin])
        txid, spent_id = hex_hash(tx.txid), hex_hash(spent.txid)
        self.assertEqual(amount(a.rpc("gettxout", spent_id, 1)["value"]), spent.vout[1][0])
        self.assertEqual(a.rpc("getrawmempool"), [])
        peer = Peer(a.port)
        try:
            peer.handshake(FIXTURE_BLOCKS)
            peer.send("tx", tx.raw)
            self.assertTrue(wait_for(lambda: txid in a.rpc("getrawmempool"), WAIT_TIMEOUT), a.log()[-3000:])
        finally:
            peer.close()
        self.assertEqual(a.rpc("getrawmempool"), [txid])
        pooled = a.rpc("gettxout", txid, 0)
        self.assertEqual((pooled["confirmations"], pooled["coinbase"], amount(pooled["value"])),
                         (0, False, tx.vout[0][0]))
        self.assertIsNone(a.rpc("gettxout", txid, 0, False))
        self.assertIsNone(a.rpc("gettxout", spent_id, 1))
        self.assertEqual(a.rpc("gettxout", spent_id, 1, False)["confirmations"], 1)

        self.assertIs(a.rpc("verifychain"), True)
        self.assertIs(a.rpc("verifychain", 4, 0), True)
        checkpoint = a.rpc("getcheckpoint")
        self.assertEqual(list(checkpoint), ["synccheckpoint", "height", "timestamp", "policy"])
        self.assertEqual(checkpoint["policy"], "strict")
        self.assertEqual(a.rpc("getblockhash", checkpoint["height"]), checkpoint["synccheckpoint"])
        self.assertRegex(checkpoint["timestamp"], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC$")
        self.assertIs(a.rpc("settxfee", 0), True)
        self.assertRPCError(a, -3, "Invalid amount", "settxfee", -0.1)

        # After a restart the coin set on disk is the tip's: what the blocks
        # leave unspent.
        self.assertEqual(a.stop(), 0)
        a.start()
        a.wait_started()
        unspent = {}
        for block in self.blocks:
            for tx in block.txs:
                for prev, n, _ in tx.vin:
                    unspent.pop((prev, n), None)
                for n, (value, _) in enumerate(tx.vout):
                    unspent[(tx.txid, n)] = value
        info = a.rpc("gettxoutsetinfo")
        self.assertEqual(list(info), ["height", "bestblock", "transactions", "txouts", "bytes_serialized",
                                      "hash_serialized", "total_amount"])
        self.assertEqual((info["height"], info["bestblock"]), (FIXTURE_BLOCKS, self.tips[0]))
        self.assertEqual(info["txouts"], len(unspent))
        self.assertEqual(info["transactions"], len({txid for txid, _ in unspent}))
        self.assertEqual(amount(info["total_amount"]), sum(unspent.values()))
        self.assertEqual(a.stop(), 0)

    def test_peers_and_added_nodes(self):
        a = self.start_source(extra=("-dns=0",))
        b = self.new_node("b", connect=[a.port]).start()
        b.wait_started()
        self.wait_tip(b, self.tips[0], LOAD_TIMEOUT)

        a_address, b_address = "127.0.0.1:%d" % a.port, "127.0.0.1:%d" % b.port
        for node, inbound in ((a, True), (b, False)):
            peers = node.rpc("getpeerinfo")
            self.assertEqual(node.rpc("getconnectioncount"), len(peers))
            self.assertEqual([p["inbound"] for p in peers], [inbound])
            self.assertEqual(peers[0]["version"], nodenet.PROTOCOL_VERSION)
            # The key is there only for the download peer, and then true.
            self.assertIs(peers[0].get("syncnode", True), True)
        self.assertEqual(b.rpc("getpeerinfo")[0]["addr"], a_address)

        # A connection that never says "version", and a Python peer that does.
        silent = socket.create_connection(("127.0.0.1", a.port))
        peer = Peer(a.port)
        try:
            peer.handshake(FIXTURE_BLOCKS)
            self.assertTrue(wait_for(lambda: len(a.rpc("getpeerinfo")) == 3 and
                                     any(p["subver"] == "/functional:1/" for p in a.rpc("getpeerinfo")),
                                     WAIT_TIMEOUT))
            peers = a.rpc("getpeerinfo")
            self.assertEqual(a.rpc("getconnectioncount"), 3)
            self.assertLessEqual(len([p for p in peers if "syncnode" in p]), 1)
            quiet = [p for p in peers if p["version"] == 0]
            self.assertEqual([(p["subver"], p["startingheight"], p["inbound"]) for p in quiet], [("", -1, True)])
            python_peer = [p for p in peers if p["subver"] == "/functional:1/"]
            self.assertEqual([(p["services"], p["startingheight"], p["version"]) for p in python_peer],
                             [("00000001", FIXTURE_BLOCKS, nodenet.PROTOCOL_VERSION)])
        finally:
            silent.close()
            peer.close()

        # The list holds each text once, exactly as given.
        self.assertRPCError(a, -1, ADDNODE_HELP, "addnode", b_address, "ADD")
        self.assertIsNone(a.rpc("addnode", "node.invalid:7", "add"))
        self.assertRPCError(a, -23, "Error: Node already added", "addnode", "node.invalid:7", "add")
        self.assertRPCError(a, -24, "Error: Node has not been added.", "addnode", "Node.invalid:7", "remove")
        self.assertIsNone(a.rpc("addnode", "node.invalid:7", "remove"))
        self.assertRPCError(a, -24, "Error: Node has not been added.", "addnode", "node.invalid:7", "remove")

        # One connection to B, which the list does not show.
        self.assertIsNone(a.rpc("addnode", b_address, "onetry"))
        self.assertTrue(wait_for(lambda: [p["inbound"] for p in b.rpc("getpeerinfo")].count(True) == 1,
                                 WAIT_TIMEOUT))
        self.assertEqual(a.rpc("getaddednodeinfo", False), [])

        # A host name that "-dns=0" keeps from resolving comes first, with no
        # addresses; an address no peer has is the string "false".
        for host in (b_address, "peer.invalid:7", CLOSED_PEER):
            self.assertIsNone(a.rpc("addnode", host, "add"))
        self.assertEqual(a.rpc("getaddednodeinfo", False),
                         [{"addednode": b_address}, {"addednode": "peer.invalid:7"}, {"addednode": CLOSED_PEER}])
        self.assertEqual(a.rpc("getaddednodeinfo", True), [
            {"addednode": "peer.invalid:7", "connected": False, "addresses": []},
            {"addednode": b_address, "connected": True,
             "addresses": [{"address": b_address, "connected": "outbound"}]},
            {"addednode": CLOSED_PEER, "connected": False,
             "addresses": [{"address": CLOSED_PEER, "connected": "false"}]},
        ])
        self.assertEqual(a.rpc("getaddednodeinfo", True, b_address), [
            {"addednode": b_address, "connected": True,
             "addresses": [{"address": b_address, "connected": "outbound"}]}])
        self.assertRPCError(a, -24, "Error: Node has not been added.", "getaddednodeinfo", True, "other.invalid")
        for node in (a, b):
            self.assertEqual(node.stop(), 0)


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    CLIENT = sys.argv.pop(3)
    nodenet.main(__doc__)
