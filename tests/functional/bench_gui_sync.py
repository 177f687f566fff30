#!/usr/bin/env python3
"""Benchmark (not a ctest test): the desktop program against the headless
node, under an Xvfb of its own (with trayer as the tray), in one run:

  sync      blocks per second of quorvelle-qt-easywork and of
            quorvelled-easywork, each downloading the same fixture chain
            from one loopback quorvelled-easywork peer that took it in by
            "-loadblock". The fixture's blocks are dated days back, so that
            both stay in initial sync all the way (the fair case: no tip
            nearby changes what either does). Timed from the first block to
            the last as they reach the log; the GUI runs without its probe.
            Target: the GUI at least 90 % of the headless node.
  start-up  from the process's start to the main window shown (the probe's
            first sample with the window visible; it samples every 100 ms)
            against the headless node's "Done loading", each on a fresh
            test-network data directory. Target: at most 1 s more.

Each figure is the median of a few runs (5 by default), the two programs
taking turns at going first.

Usage: bench_gui_sync.py <quorvelle-qt-easywork> <quorvelled-easywork> <quorvelle-make-fixture-chain>
                         [blocks] [runs]
For example, from the build folder:
  python3 ../tests/functional/bench_gui_sync.py tests/functional/quorvelle-qt-easywork \\
      tests/functional/quorvelled-easywork tests/functional/quorvelle-make-fixture-chain
"""

import os
import shutil
import statistics
import sys
import tempfile
import time

from bench_startup import started_at
from bench_sync import NODE_OPTIONS, OLD_AGE, TIMEOUT, TipFollower, wait_precisely
from guinode import Display, GuiNode
from nodenet import Node, make_fixture, wait_for


def stop_by_rpc(node):
    """Stops node and removes its data directory (a fresh one per run would fill a small disk)."""
    node.rpc("stop")
    if node.wait_exit(TIMEOUT) != 0:
        sys.exit("%s did not stop cleanly:\n%s" % (node.program, node.log()[-3000:]))
    shutil.rmtree(node.datadir, ignore_errors=True)


def download_rate(node, tip, blocks):
    """Blocks per second of node downloading the chain up to tip."""
    node.start()
    follower = TipFollower(node)
    if not wait_precisely(lambda: follower.best()[1] >= 1 or not node.running(), TIMEOUT):
        sys.exit("download did not start")
    first = time.monotonic()
    if not wait_precisely(lambda: follower.best()[0] == tip or not node.running(), TIMEOUT):
        sys.exit("download did not finish: %s\n%s" % (node.best(), node.log()[-3000:]))
    rate = (blocks - 1) / (time.monotonic() - first)
    # The download may end before the start-up has.
    node.wait_started()
    stop_by_rpc(node)
    return rate


def window_shown_after(node):
    """Seconds from the start to the probe's first sample with the main window visible."""
    begin = time.time()
    node.start()
    shown = []

    def seen():
        shown[:] = [s["t"] / 1000.0 for s in node.samples() if s.get("window", {}).get("visible")][:1]
        return bool(shown) or not node.running()

    if not wait_for(seen, TIMEOUT) or not shown:
        sys.exit("no window shown:\n" + node.log()[-3000:] + node.stderr()[-2000:])
    stop_by_rpc(node)
    return shown[0] - begin


def loaded_after(node):
    """Seconds from the start to the headless node's "Done loading"."""
    begin = time.monotonic()
    node.start()
    seconds = started_at(node, begin)
    node.wait_started()
    stop_by_rpc(node)
    return seconds


def median_line(name, samples, unit, form):
    print("  %-8s median %s %s of %s" % (name, form % statistics.median(samples), unit,
                                       " ".join(form % s for s in samples)))
    return statistics.median(samples)


def taking_turns(runs, measures):
    """{name: [figure of each run]}; measures is (name, run -> figure), whose order turns round each run."""
    figures = {name: [] for name, _ in measures}
    for run in range(runs):
        for name, measure in measures[run % 2:] + measures[:run % 2]:
            figures[name].append(measure(run))
    return figures


def main():
    if len(sys.argv) < 4 or not shutil.which("Xvfb") or not shutil.which("trayer"):
        sys.exit(__doc__)
    gui, headless, tool = sys.argv[1:4]
    # The test network takes proof-of-work blocks up to height 1300.
    blocks = int(sys.argv[4]) if len(sys.argv) > 4 else 1300
    runs = int(sys.argv[5]) if len(sys.argv) > 5 else 5
    display = Display()
    nodes = []
    try:
        with tempfile.TemporaryDirectory(prefix="quorvelle-bench-gui-") as tmp:
            shots = os.path.join(tmp, "shots")

            def fresh(kind, run, **options):
                datadir = os.path.join(tmp, "%s-%d" % (kind, run))
                if kind.startswith("gui"):
                    node = GuiNode(gui, datadir, display, shots, extra=NODE_OPTIONS, **options)
                else:
                    node = Node(headless, datadir, extra=NODE_OPTIONS, **options)
                nodes.append(node)
                return node

            paths, tips = make_fixture(tool, tmp, blocks, options=("--age", str(OLD_AGE)))
            peer = Node(headless, os.path.join(tmp, "peer"), extra=NODE_OPTIONS + ("-loadblock=" + paths[0],))
            nodes.append(peer)
            peer.start().wait_started()
            if not wait_for(lambda: peer.best()[0] == tips[0] or not peer.running(), TIMEOUT):
                sys.exit("the peer's import did not finish: %s" % (peer.best(),))

            print("sync of %d old blocks from one loopback peer (blocks/s):" % blocks)
            rates = taking_turns(runs, (
                ("headless", lambda run: download_rate(fresh("headless", run, connect=[peer.port]), tips[0], blocks)),
                ("gui", lambda run: download_rate(fresh("gui", run, connect=[peer.port], probe=False), tips[0],
                                                  blocks))))
            node_rate = median_line("headless", rates["headless"], "blk/s", "%.0f")
            gui_rate = median_line("gui", rates["gui"], "blk/s", "%.0f")
            peer.stop()

            print("start-up on a fresh data directory (s):")
            starts = taking_turns(runs, (("headless", lambda run: loaded_after(fresh("headless-start", run))),
                                         ("gui", lambda run: window_shown_after(fresh("gui-start", run)))))
            node_start = median_line("headless", starts["headless"], "s to \"Done loading\"", "%.3f")
            gui_start = median_line("gui", starts["gui"], "s to the window shown", "%.3f")
    finally:
        for node in nodes:
            node.stop()
        display.close()
    print()
    print("sync: gui %.0f blk/s, headless %.0f blk/s, ratio %.2f (target >= 0.90)" %
          (gui_rate, node_rate, gui_rate / node_rate))
    print("start-up: gui window %.3f s, headless \"Done loading\" %.3f s, difference %+.3f s (target <= 1 s)" %
          (gui_start, node_start, gui_start - node_start))
    print("load:", open("/proc/loadavg").read().strip())


if __name__ == "__main__":
    main()
