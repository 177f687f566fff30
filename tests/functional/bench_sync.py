#!/usr/bin/env python3
"""Benchmark (not a ctest test): blocks per second when a node takes in a
fixture chain from a "-loadblock" file, against a second node downloading
the same chain from the first over loopback, for three fixtures in one run:

  recent  light blocks whose times end a few minutes ago: the downloader
          leaves initial sync near the tip, the importer never does;
  old     the same blocks dated days back, so that both nodes stay in
          initial sync;
  heavy   old times, and blocks of a few hundred signed payments each, where
          block work rather than waiting decides.

Then the round trip of a "ping" on an idle loopback connection (median of a
few hundred). Both nodes of a fixture check scripts on every core.

Usage: bench_sync.py <quorvelled-easywork> <quorvelle-make-fixture-chain> [blocks] [payments]
"""

import os
import re
import statistics
import sys
import tempfile
import time

from nodenet import BEST_RE, Node, Peer, make_fixture, wait_for

TIMEOUT = 900
POLL_SECONDS = 0.005
# More than the eight hours after which a node's tip counts as old.
OLD_AGE = 2 * 86400
PINGS = 300
NODE_OPTIONS = ("-par=0",)


class TipFollower:
    """The node's tip as its log shows it, read on from where the last look
    stopped, so that it can be looked at every few milliseconds."""

    def __init__(self, node):
        self.path, self.offset, self.pending, self.tip = node.log_path, 0, "", (None, -1)

    def best(self):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as f:
                f.seek(self.offset)
                data = f.read()
                self.offset = f.tell()
        except FileNotFoundError:
            return self.tip
        # A line still being written is kept for the next look.
        lines = (self.pending + data).split("\n")
        self.pending = lines.pop()
        for line in lines:
            m = BEST_RE.search(line)
            if m:
                self.tip = (m.group(1), int(m.group(2)))
        return self.tip


def wait_precisely(predicate, timeout):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(POLL_SECONDS)
    return True


def run_fixture(program, tool, folder, blocks, options):
    """(import blocks/s, download blocks/s) of one fixture."""
    os.makedirs(folder)
    start = time.monotonic()
    paths, tips = make_fixture(tool, folder, blocks, options=options)
    print("  fixture: %d blocks, %d bytes, written in %.1f s" %
          (blocks, os.path.getsize(paths[0]), time.monotonic() - start))
    nodes = []
    try:
        a = Node(program, os.path.join(folder, "a"), extra=NODE_OPTIONS + ("-loadblock=" + paths[0],))
        nodes.append(a)
        a.start()
        a.wait_started()
        if not wait_for(lambda: a.best()[0] == tips[0] or not a.running(), TIMEOUT):
            sys.exit("import did not finish: %s" % (a.best(),))
        m = re.search(r"Loaded (\d+) blocks from external file in (\d+)ms", a.log())
        imported, ms = int(m.group(1)), max(1, int(m.group(2)))
        import_rate = imported * 1000.0 / ms
        print("  -loadblock import: %d blocks in %d ms: %.0f blocks/s" % (imported, ms, import_rate))

        b = Node(program, os.path.join(folder, "b"), connect=[a.port], extra=NODE_OPTIONS)
        nodes.append(b)
        b.start()
        # Timed from the first block to the last as they reach the log.
        follower = TipFollower(b)
        if not wait_precisely(lambda: follower.best()[1] >= 1 or not b.running(), TIMEOUT):
            sys.exit("download did not start")
        first = time.monotonic()
        if not wait_precisely(lambda: follower.best()[0] == tips[0] or not b.running(), TIMEOUT):
            sys.exit("download did not finish: %s" % (b.best(),))
        seconds = time.monotonic() - first
        sync_rate = (blocks - 1) / seconds
        print("  loopback download: %d blocks in %.2f s: %.0f blocks/s" % (blocks - 1, seconds, sync_rate))
        return import_rate, sync_rate
    finally:
        for node in nodes:
            node.stop()


def ping_median(program, folder):
    """Median round trip of a "ping" to an idle node, in milliseconds."""
    node = Node(program, folder, extra=NODE_OPTIONS)
    try:
        node.start()
        node.wait_started()
        peer = Peer(node.port)
        try:
            peer.handshake()
            peer.ping()
            times = []
            for _ in range(PINGS):
                start = time.perf_counter()
                peer.ping()
                times.append(1000.0 * (time.perf_counter() - start))
        finally:
            peer.close()
        return statistics.median(times)
    finally:
        node.stop()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    program, tool = sys.argv[1], sys.argv[2]
    # The test network takes proof-of-work blocks up to height 1300.
    blocks = int(sys.argv[3]) if len(sys.argv) > 3 else 1300
    payments = int(sys.argv[4]) if len(sys.argv) > 4 else 250
    fixtures = (
        ("recent", ()),
        ("old", ("--age", str(OLD_AGE))),
        ("heavy", ("--age", str(OLD_AGE), "--payments", str(payments))),
    )
    results = []
    with tempfile.TemporaryDirectory(prefix="quorvelle-bench-") as tmp:
        for name, options in fixtures:
            print("%s fixture:" % name)
            import_rate, sync_rate = run_fixture(program, tool, os.path.join(tmp, name), blocks, options)
            results.append((name, import_rate, sync_rate))
        median = ping_median(program, os.path.join(tmp, "ping"))
    print()
    print("%-8s %14s %16s %17s" % ("fixture", "import blk/s", "download blk/s", "download / import"))
    for name, import_rate, sync_rate in results:
        print("%-8s %14.0f %16.0f %17.2f" % (name, import_rate, sync_rate, sync_rate / import_rate))
    print("ping round trip on an idle connection: median %.2f ms of %d" % (median, PINGS))


if __name__ == "__main__":
    main()
