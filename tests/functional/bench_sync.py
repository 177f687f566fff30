#!/usr/bin/env python3
"""Benchmark (not a ctest test): blocks per second when a node takes in a
fixture chain from a "-loadblock" file, against a second node downloading
the same chain from the first over loopback.

Usage: bench_sync.py <quorvelled-easywork> <quorvelle-make-fixture-chain> [blocks]
"""

import os
import re
import sys
import tempfile
import time

from nodenet import Node, make_fixture, wait_for

TIMEOUT = 600


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    program, tool = sys.argv[1], sys.argv[2]
    # The test network takes proof-of-work blocks up to height 1300.
    blocks = int(sys.argv[3]) if len(sys.argv) > 3 else 1300
    nodes = []
    with tempfile.TemporaryDirectory(prefix="quorvelle-bench-") as tmp:
        try:
            start = time.monotonic()
            paths, tips = make_fixture(tool, tmp, blocks)
            print("fixture: %d blocks, %d bytes, written in %.1f s" %
                  (blocks, os.path.getsize(paths[0]), time.monotonic() - start))

            a = Node(program, os.path.join(tmp, "a"), extra=("-loadblock=" + paths[0],))
            nodes.append(a)
            a.start()
            a.wait_started()
            if not wait_for(lambda: a.best()[0] == tips[0] or not a.running(), TIMEOUT):
                sys.exit("import did not finish: %s" % (a.best(),))
            m = re.search(r"Loaded (\d+) blocks from external file in (\d+)ms", a.log())
            imported, ms = int(m.group(1)), max(1, int(m.group(2)))
            import_rate = imported * 1000.0 / ms
            print("-loadblock import: %d blocks in %d ms: %.0f blocks/s" % (imported, ms, import_rate))

            b = Node(program, os.path.join(tmp, "b"), connect=[a.port])
            nodes.append(b)
            b.start()
            if not wait_for(lambda: b.best()[1] >= 1 or not b.running(), TIMEOUT):
                sys.exit("download did not start")
            first = time.monotonic()
            if not wait_for(lambda: b.best()[0] == tips[0] or not b.running(), TIMEOUT):
                sys.exit("download did not finish: %s" % (b.best(),))
            seconds = time.monotonic() - first
            sync_rate = (blocks - 1) / seconds
            print("loopback sync: %d blocks in %.2f s: %.0f blocks/s" % (blocks - 1, seconds, sync_rate))
            print("sync / import: %.2f" % (sync_rate / import_rate))
        finally:
            for node in nodes:
                node.stop()


if __name__ == "__main__":
    main()
