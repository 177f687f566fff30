#!/usr/bin/env python3
"""A small peer network on loopback syncs a chain.

Node A imports a fixture chain of easy test-network blocks with "-loadblock";
B connects to A, C to A and B. Both reach A's tip, a new block handed to one
node is announced to its peers and reaches every node, and a node stopped or
killed in the middle of its download resumes where it was.

Usage: sync_network.py <quorvelled-easywork> <quorvelle-make-fixture-chain>
"""

import signal

import nodenet
from nodenet import NodeTestCase, Peer, inv_items, make_fixture, read_block_records, block_hash, wait_for

SYNC_TIMEOUT = 300
FIXTURE_BLOCKS = 400
RESUME_FIXTURE_BLOCKS = 1000


class SyncTest(NodeTestCase):
    def start_source(self, blocks, extension=0):
        """Node A with the fixture imported; (A, [file paths], [tip hashes])."""
        paths, tips = make_fixture(self.FIXTURE_TOOL, self.tmp.name, blocks, extension)
        a = self.new_node("a", extra=("-loadblock=" + paths[0],)).start()
        a.wait_started()
        self.wait_tip(a, tips[0], SYNC_TIMEOUT)
        self.assertEqual(a.best()[1], blocks)
        # The import logs its count once the last block is in, after the tip moved.
        self.assertTrue(a.wait_log("Loaded %d blocks from external file" % blocks), a.log()[-3000:])
        return a, paths, tips

    def test_nodes_reach_the_tip_and_new_blocks_reach_every_node(self):
        a, paths, tips = self.start_source(FIXTURE_BLOCKS, extension=2)
        b = self.new_node("b", connect=[a.port]).start()
        b.wait_started()
        c = self.new_node("c", connect=[a.port, b.port]).start()
        c.wait_started()
        for node in (b, c):
            self.wait_tip(node, tips[0], SYNC_TIMEOUT)
            self.assertEqual(node.best()[1], FIXTURE_BLOCKS)

        # A block handed to B by a peer of its own becomes B's tip and is
        # announced to B's other peers (a watching peer sees the "inv"), which
        # fetch it; then one handed to C travels back the other way. A peer
        # that announced a start height more than 2000 blocks above the new
        # tip is not told.
        ext = read_block_records(paths[1])
        self.assertEqual(block_hash(ext[-1]), tips[1])
        for target, raw in ((b, ext[0]), (c, ext[1])):
            sender, watcher, ahead = Peer(target.port), Peer(target.port), Peer(target.port)
            try:
                sender.handshake(FIXTURE_BLOCKS)
                watcher.handshake(FIXTURE_BLOCKS)
                ahead.handshake(FIXTURE_BLOCKS + 2002)
                sender.send("block", raw)
                want = (2, block_hash(raw))
                watcher.wait_for_command("inv", match=lambda p: want in inv_items(p))
                # Two answered pings: a full send pass for this peer since.
                ahead.ping()
                ahead.ping()
                self.assertFalse([m for m in ahead.seen if m[0] == "inv" and want in inv_items(m[1])])
            finally:
                sender.close()
                watcher.close()
                ahead.close()
            for node in (a, b, c):
                self.wait_tip(node, block_hash(raw), SYNC_TIMEOUT)

        for node in (a, b, c):
            self.assertEqual(node.best(), (tips[1], FIXTURE_BLOCKS + 2))
            self.assertEqual(node.stop(), 0)

    def test_node_stopped_or_killed_mid_sync_resumes(self):
        # A long chain, so that a loaded machine's slower test still stops the
        # download well before its end.
        a, _, tips = self.start_source(RESUME_FIXTURE_BLOCKS)
        b = self.new_node("b", connect=[a.port])
        heights = []
        for sig, at_height in ((signal.SIGTERM, 60), (signal.SIGKILL, 180)):
            b.start()
            # Only this run's tips count: an earlier run may already have
            # passed the height.
            self.assertTrue(wait_for(lambda: not b.running() or b.best_since_start()[1] >= at_height,
                                     SYNC_TIMEOUT),
                            "no progress: %s\n%s" % (b.best(), b.log()[-3000:]))
            code = b.stop(sig)
            if sig == signal.SIGTERM:
                self.assertEqual(code, 0)
            heights.append(b.best()[1])
            self.assertLess(heights[-1], RESUME_FIXTURE_BLOCKS, "download finished before the stop; test is void")

        b.start()
        b.wait_started()
        self.wait_tip(b, tips[0], SYNC_TIMEOUT)
        # The restarts went on from the stored chain, not from the genesis
        # block: each run's first new tip lies right above where the last
        # run got to. A killed node may lose its unflushed last blocks, or
        # be killed after storing a block and before logging it.
        runs = b.log().split("Quorvelle version ")
        firsts = [int(nodenet.BEST_RE.search(run).group(2)) for run in runs[2:]]
        self.assertEqual(len(firsts), 2, runs[2:])
        self.assertGreater(firsts[0], 1)
        self.assertLessEqual(firsts[0], heights[0] + 1)
        self.assertGreater(firsts[1], 1)
        self.assertLessEqual(firsts[1], heights[1] + 2)
        self.assertEqual(b.stop(), 0)


if __name__ == "__main__":
    nodenet.main(__doc__)
