#!/usr/bin/env python3
"""A light client loads a bloom filter on one address into a node and gets
only what matches: filtered blocks ("merkleblock") whose pruned merkle tree
proves exactly the matching transactions, followed by those transactions,
and inventory of pool transactions ("inv", "mempool", "tx") only for the
matching ones. A peer without a filter gets everything.

Usage: bloom_filter.py <quorvelled-easywork> <quorvelle-make-filter-chain>
The node loads a chain from the tool with "-loadblock"; its blocks hold
transactions to two addresses, A and B; the filter holds A's key hash.
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

import nodenet
from filterwire import (FILTER_UPDATE_NONE, INV_FILTERED_BLOCK, INV_TX, Block, BloomFilter, MerkleBlock,
                        Transaction, hex_hash, inv_payload, until_pong)
from nodenet import wait_for

PROGRAM = None
CHAIN_TOOL = None
BLOCKS = 60
IMPORT_TIMEOUT = 90
RELAY_TIMEOUT = 60


def tx_invs(messages):
    """The transaction ids (as printed) announced by the "inv" messages among messages."""
    return [h for cmd, payload in messages if cmd == "inv"
            for t, h in nodenet.inv_items(payload) if t == INV_TX]


class BloomFilterTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="quorvelle-functional-")
        cls.node = None
        try:
            cls._start()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def _start(cls):
        chain_path = os.path.join(cls.tmp.name, "chain.dat")
        out = subprocess.run([CHAIN_TOOL, chain_path, str(BLOCKS)], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300, check=True)
        lines = dict(line.split(" ", 1) for line in out.stdout.decode().splitlines() if not line.startswith("tx "))
        cls.tip = lines["tip"]
        cls.key_hash_a = bytes.fromhex(lines["keyhash"])
        cls.pool_tx_a, cls.pool_tx_b = [Transaction.parse(bytes.fromhex(line[3:]))
                                        for line in out.stdout.decode().splitlines() if line.startswith("tx ")]
        cls.blocks = [Block(raw) for raw in nodenet.read_block_records(chain_path)]
        assert hex_hash(cls.blocks[-1].hash) == cls.tip

        cls.node = nodenet.Node(PROGRAM, os.path.join(cls.tmp.name, "node"), extra=["-loadblock=" + chain_path])
        cls.node.start()
        cls.node.wait_started()
        if not wait_for(lambda: not cls.node.running() or cls.node.best()[0] == cls.tip, IMPORT_TIMEOUT):
            raise AssertionError("the node did not reach the fixture tip:\n" + cls.node.log()[-3000:])

    @classmethod
    def tearDownClass(cls):
        try:
            if cls.node is not None and cls.node.running():
                cls.node.stop()
        finally:
            cls.tmp.cleanup()

    def setUp(self):
        self.peers = []

    def tearDown(self):
        for peer in self.peers:
            peer.close()

    def connect(self, filter_on_a=False, relay=True):
        """A handshaken peer; relay False sends the version's relay flag 0, as
        light clients do before their filter is loaded."""
        peer = nodenet.Peer(self.node.port)
        self.peers.append(peer)
        version = nodenet.version_payload(start_height=BLOCKS) + (b"" if relay else b"\0")
        peer.send("version", version)
        peer.wait_for_command("version")
        peer.wait_for_command("verack")
        peer.send("verack")
        if filter_on_a:
            bloom = BloomFilter(10, 0.000001, int.from_bytes(os.urandom(4), "little"), FILTER_UPDATE_NONE)
            bloom.insert(self.key_hash_a)
            peer.send("filterload", bloom.payload())
        return peer

    def pays_to_a(self, tx):
        return any(self.key_hash_a in script for _, script in tx.vout)

    def filtered_block(self, peer, block):
        """The "merkleblock" and the "tx" payloads the node answers a filtered-block request with."""
        peer.send("getdata", inv_payload([(INV_FILTERED_BLOCK, block.hash)]))
        messages = until_pong(peer)
        merkle = [MerkleBlock(p) for c, p in messages if c == "merkleblock"]
        self.assertEqual(len(merkle), 1, [c for c, _ in messages])
        return merkle[0], [p for c, p in messages if c == "tx"]

    def test_filtered_blocks_prove_exactly_the_matching_transactions(self):
        # Blocks: coinbase only (early and last), and coinbase + tx to A + tx to B.
        mixed = self.blocks[BLOCKS - 2]
        self.assertEqual(len(mixed.txs), 3)
        self.assertEqual([self.pays_to_a(tx) for tx in mixed.txs], [False, True, False])
        peer = self.connect(filter_on_a=True)
        for block in (mixed, self.blocks[BLOCKS - 8], self.blocks[0], self.blocks[-1]):
            with self.subTest(height=self.blocks.index(block) + 1):
                merkle, txs = self.filtered_block(peer, block)
                self.assertEqual(merkle.header, block.header)
                self.assertEqual(merkle.tx_count, len(block.txs))
                root, matches = merkle.extract()
                self.assertEqual(root, block.merkle_root)
                expected = [tx for tx in block.txs if self.pays_to_a(tx)]
                self.assertEqual(matches, [tx.txid for tx in expected])
                self.assertEqual(txs, [tx.raw for tx in expected])
                if not expected:
                    # Nothing matched: the root alone, behind one bit 0.
                    self.assertEqual(merkle.hashes, [block.merkle_root])
                    self.assertEqual(merkle.bits[0], False)

        # A tree that is cut short or carries a hash too many proves nothing.
        merkle, _ = self.filtered_block(peer, mixed)
        short = MerkleBlock(merkle_payload(merkle, merkle.hashes[:-1]))
        self.assertEqual(short.extract(), (None, []))
        longer = MerkleBlock(merkle_payload(merkle, merkle.hashes + [bytes(32)]))
        self.assertEqual(longer.extract(), (None, []))

    def test_peer_without_filter_gets_every_transaction_of_a_filtered_block(self):
        peer = self.connect()
        block = self.blocks[BLOCKS - 2]
        merkle, txs = self.filtered_block(peer, block)
        root, matches = merkle.extract()
        self.assertEqual(root, block.merkle_root)
        self.assertEqual(matches, [tx.txid for tx in block.txs])
        self.assertEqual(txs, [tx.raw for tx in block.txs])

    def test_pool_transactions_are_announced_only_when_they_match(self):
        filtered = self.connect(filter_on_a=True, relay=False)
        watcher = self.connect()
        quiet = self.connect(relay=False)
        # The filter is in place before any transaction arrives.
        until_pong(filtered)
        sender = self.connect()
        sender.send("tx", self.pool_tx_a.raw)
        sender.send("tx", self.pool_tx_b.raw)
        id_a, id_b = hex_hash(self.pool_tx_a.txid), hex_hash(self.pool_tx_b.txid)

        seen_by_watcher, seen_by_filtered = [], []
        def watch():
            seen_by_watcher.extend(tx_invs(until_pong(watcher)))
            seen_by_filtered.extend(tx_invs(until_pong(filtered)))
            return {id_a, id_b} <= set(seen_by_watcher) and id_a in seen_by_filtered
        self.assertTrue(wait_for(watch, RELAY_TIMEOUT),
                        "watcher saw %s, filtered peer saw %s of %s\n%s" % (
                            seen_by_watcher, seen_by_filtered, (id_a, id_b), self.node.log()[-3000:]))

        # "mempool" lists only the matching pool transaction; whatever else is
        # still on its way to the filtered peer must not name B either.
        filtered.send("mempool")
        messages = until_pong(filtered)
        self.assertIn(("inv", inv_payload([(INV_TX, self.pool_tx_a.txid)])), messages)
        seen_by_filtered.extend(tx_invs(messages))
        # Each answered ping is one more pass of the sending loop for this
        # peer, and a queued transaction item goes out in a pass where the
        # peer is the trickle peer (one in a handful): a wrongly queued item
        # for B would not last this many.
        for _ in range(30):
            seen_by_filtered.extend(tx_invs(until_pong(filtered)))
        self.assertEqual(set(seen_by_filtered), {id_a})
        # A peer that asked for no transactions and loaded no filter hears of none.
        self.assertEqual(tx_invs(until_pong(quiet)), [])

        # Without a filter "mempool" lists both.
        watcher.send("mempool")
        self.assertEqual(set(tx_invs(until_pong(watcher))), {id_a, id_b})

        filtered.send("getdata", inv_payload([(INV_TX, self.pool_tx_a.txid)]))
        self.assertEqual([p for c, p in until_pong(filtered) if c == "tx"], [self.pool_tx_a.raw])

    def test_filter_over_the_limits_is_refused(self):
        # All bits clear: a filter taken matches nothing, so a refused one
        # shows as the default match-all filter staying in place. Loopback
        # peers are only warned about, never banned.
        block = self.blocks[BLOCKS - 2]
        for size, hash_count, taken in ((36000, 50, True), (36001, 1, False), (100, 51, False)):
            with self.subTest(size=size, hash_count=hash_count):
                peer = self.connect()
                warnings = lambda: self.node.log().count("misbehaving (delta: 100)!")
                before = warnings()
                bits = nodenet.compact_size(size) + bytes(size)
                peer.send("filterload", bits + struct.pack("<IIB", hash_count, 0, 0))
                _, txs = self.filtered_block(peer, block)
                self.assertEqual(txs, [] if taken else [tx.raw for tx in block.txs])
                expected = before + (0 if taken else 1)
                wait_for(lambda: warnings() >= expected, RELAY_TIMEOUT)
                self.assertEqual(warnings(), expected)

def merkle_payload(merkle, hashes):
    """A "merkleblock" payload with the tree's hashes replaced."""
    flags = bytearray((len(merkle.bits) + 7) // 8)
    for i, bit in enumerate(merkle.bits):
        flags[i // 8] |= bit << (i % 8)
    return (merkle.header + struct.pack("<I", merkle.tx_count) + nodenet.compact_size(len(hashes)) +
            b"".join(hashes) + nodenet.compact_size(len(flags)) + bytes(flags))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    PROGRAM, CHAIN_TOOL = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
