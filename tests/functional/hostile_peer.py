#!/usr/bin/env python3
"""A peer that breaks the wire protocol cannot take a node down.

Node A holds a fixture chain; node B syncs from it. A Python peer then sends
A a bad checksum, wrong start bytes, a header with a size field above the
limit, a command name that is no text, a message before "version", a block
too short for its own contents, a block whose merkle root is wrong (with
valid proof of work), too many addresses in one "addr" and a flood of full
"addr" messages. After each, A is still running and answers a well-behaved
peer; afterwards its chain is unchanged, a new node C still syncs from it,
and a valid next block handed to A reaches B and C.

A peer that floods a node with bad-checksum pings for six seconds grows the
node's log by less than 2 MB, and another peer's pings are answered all the
while.

Usage: hostile_peer.py <quorvelled-easywork> <quorvelle-make-fixture-chain>
"""

import hashlib
import os
import select
import struct
import threading
import time

import nodenet
from nodenet import (MAX_SIZE, NodeTestCase, Peer, compact_size, frame, make_fixture, net_address,
                     read_block_records, wait_for)

SYNC_TIMEOUT = 120
FLOOD_SECONDS = 6
LOG_GROWTH_LIMIT = 2000000
PONG_TIMEOUT = 30
FIXTURE_BLOCKS = 300
MAINNET_MAGIC = bytes.fromhex("c7c0fcd5")


def meets_target(header):
    """The scrypt work hash of the 80 header bytes against the header's own nBits."""
    (bits,) = struct.unpack_from("<I", header, 72)
    target = (bits & 0x007fffff) << (8 * ((bits >> 24) - 3))
    work = hashlib.scrypt(header, salt=header, n=1024, r=1, p=1, dklen=32)
    return int.from_bytes(work, "little") <= target


def with_wrong_merkle_root(raw):
    """The block with one merkle-root byte changed, re-mined so that only the root is wrong."""
    block = bytearray(raw)
    block[40] ^= 0x01
    for nonce in range(1 << 16):
        struct.pack_into("<I", block, 76, nonce)
        if meets_target(bytes(block[:80])):
            return bytes(block)
    raise AssertionError("no nonce found")


def addr_payload(count, first=0):
    """count loopback addresses (never dialled: the node only connects to -connect)."""
    items = b"".join(net_address("127.%d.%d.%d" % ((i >> 16) & 255, (i >> 8) & 255, i & 255 or 1), 8333,
                                 with_time=int(time.time()) - 60)
                     for i in range(first, first + count))
    return compact_size(count) + items


class HostilePeerTest(NodeTestCase):
    def test_protocol_abuse_leaves_node_running_and_chain_unchanged(self):
        paths, tips = make_fixture(self.FIXTURE_TOOL, self.tmp.name, FIXTURE_BLOCKS, extension=1)
        a = self.new_node("a", extra=("-loadblock=" + paths[0],)).start()
        a.wait_started()
        self.wait_tip(a, tips[0], SYNC_TIMEOUT)
        b = self.new_node("b", connect=[a.port]).start()
        b.wait_started()
        self.wait_tip(b, tips[0], SYNC_TIMEOUT)
        tips_before = a.best_count()
        next_block = read_block_records(paths[1])[0]

        # (case, bytes sent after the handshake or None for before it,
        #  log text A must write, whether A closes the connection)
        cases = [
            ("bad checksum", frame("ping", b"\x01" * 8, checksum=b"\0\0\0\0"), "CHECKSUM ERROR", False),
            ("wrong start bytes", frame("ping", b"\x02" * 8, magic=MAINNET_MAGIC),
             "PROCESSMESSAGE: INVALID MESSAGESTART", True),
            ("size above the limit", frame("block", b"", size=MAX_SIZE + 1)[:24], None, True),
            ("command that is no text", frame("p\x01ng", b"\x03" * 8), "PROCESSMESSAGE: ERRORS IN HEADER", False),
            ("block shorter than it says", frame("block", next_block[:200]),
             "normally caused by a message being shorter than its stated length", False),
            ("block with a wrong merkle root", frame("block", with_wrong_merkle_root(next_block)),
             "CheckBlock() : hashMerkleRoot mismatch", False),
            ("too many addresses", frame("addr", addr_payload(1001)), "message addr size() = 1001", False),
            ("address flood", b"".join(frame("addr", addr_payload(1000, 1000 * k)) for k in range(1, 31)),
             None, False),
        ]
        for name, data, log_text, closes in cases:
            with self.subTest(name):
                peer = Peer(a.port)
                try:
                    peer.handshake(FIXTURE_BLOCKS)
                    peer.send_raw(data)
                    if closes:
                        self.assertTrue(peer.closed_by_node(), "connection kept open")
                    else:
                        self.assertTrue(peer.ping())
                finally:
                    peer.close()
                if log_text:
                    self.assertTrue(log_text in a.log_since_start(), "log lacks %r:\n%s" % (log_text, a.log()[-3000:]))
                self.assertTrue(a.running(), a.log()[-3000:])
                # Other peers are served meanwhile.
                other = Peer(a.port)
                try:
                    other.handshake(FIXTURE_BLOCKS)
                    self.assertTrue(other.ping())
                finally:
                    other.close()

        # A message before "version" is refused, and the handshake still
        # works on the same connection afterwards.
        peer = Peer(a.port)
        try:
            peer.send("ping", b"\x04" * 8)
            peer.handshake(FIXTURE_BLOCKS)
            self.assertTrue(peer.ping())
        finally:
            peer.close()
        self.assertTrue("ProcessMessage(ping, 8 bytes) FAILED" in a.log_since_start(), a.log()[-3000:])

        self.assertTrue(a.running())
        self.assertEqual(a.best(), (tips[0], FIXTURE_BLOCKS))
        self.assertEqual(a.best_count(), tips_before, "the chain changed")
        # A keeps serving: a new node syncs from it, and the real next block
        # handed to A reaches B and C.
        c = self.new_node("c", connect=[a.port]).start()
        c.wait_started()
        self.wait_tip(c, tips[0], SYNC_TIMEOUT)
        peer = Peer(a.port)
        try:
            peer.handshake(FIXTURE_BLOCKS)
            peer.send("block", next_block)
            self.assertTrue(peer.ping())
        finally:
            peer.close()
        for node in (a, b, c):
            self.wait_tip(node, tips[1], SYNC_TIMEOUT)
        for node in (a, b, c):
            self.assertEqual(node.stop(), 0)

    def test_flood_of_bad_messages_keeps_the_log_small_and_other_peers_served(self):
        node = self.new_node("flood").start()
        node.wait_started()
        other = Peer(node.port, timeout=PONG_TIMEOUT)
        flooder = Peer(node.port, timeout=PONG_TIMEOUT)
        try:
            other.handshake()
            flooder.handshake()
            log_offset = len(node.log())
            log_size = os.path.getsize(node.log_path)
            chunk = frame("ping", b"\x05" * 8, checksum=b"\0\0\0\0") * 2048
            sent = [0]

            def flood():
                # Non-blocking, so that the flood ends on time even when the
                # node stops reading; whole chunks keep the messages aligned.
                sock = flooder.sock
                sock.setblocking(False)
                end = time.monotonic() + FLOOD_SECONDS
                pos = 0
                while time.monotonic() < end:
                    if not select.select([], [sock], [], 0.5)[1]:
                        continue
                    try:
                        n = sock.send(chunk[pos:])
                    except BlockingIOError:
                        continue
                    pos = (pos + n) % len(chunk)
                    sent[0] += n

            thread = threading.Thread(target=flood)
            thread.start()
            round_trips = []
            try:
                while thread.is_alive():
                    start = time.monotonic()
                    self.assertTrue(other.ping(PONG_TIMEOUT))
                    round_trips.append(time.monotonic() - start)
            finally:
                thread.join()
        finally:
            flooder.close()
        # When the flooder is gone, the lines left out since the last count
        # are counted too.
        self.assertTrue(wait_for(lambda: "more lines were left out" in node.log()[log_offset:], 60),
                        node.log()[-3000:])
        self.assertTrue(other.ping(PONG_TIMEOUT))
        other.close()
        growth = os.path.getsize(node.log_path) - log_size
        print("flood of %d bytes grew the log by %d bytes; %d pings answered, slowest in %.3f s" %
              (sent[0], growth, len(round_trips), max(round_trips)))
        flood_log = node.log()[log_offset:]
        self.assertTrue("CHECKSUM ERROR" in flood_log, flood_log[-3000:])
        self.assertLess(growth, LOG_GROWTH_LIMIT)
        self.assertGreater(len(round_trips), 0)
        self.assertEqual(node.stop(), 0)


if __name__ == "__main__":
    nodenet.main(__doc__)
