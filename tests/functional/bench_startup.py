#!/usr/bin/env python3
"""Benchmark (not a ctest test): how long the whole node (wallet, RPC server
and staker) takes from its start to "Done loading" and from the RPC command
"stop" to the end of its process, against a node with "-disablewallet" and
no RPC server (stopped by SIGTERM) on the same chain: a fixture chain whose
coinbases all pay the wallet. Median of several runs each, with the ratios.

Usage: bench_startup.py <quorvelled-easywork> <quorvelle-make-fixture-chain>
                        <quorvelle-make-test-wallet> [blocks] [runs]
"""

import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from nodenet import Node, wait_for

TIMEOUT = 600


class PlainNode(Node):
    """The node without its wallet and without the RPC server."""

    def arguments(self, extra=()):
        return [a for a in super().arguments(extra) if a != "-server"] + ["-disablewallet"]


def run_tool(*args):
    return subprocess.run(list(args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=TIMEOUT, check=True).stdout.decode().split()


def started_at(node, since):
    """Seconds from `since` until the log shows "Done loading"; polled finely."""
    deadline = time.monotonic() + TIMEOUT
    while "Done loading" not in node.log_since_start():
        if not node.running() or time.monotonic() > deadline:
            sys.exit("node did not start:\n" + node.log()[-3000:])
        time.sleep(0.002)
    return time.monotonic() - since


# The stages' own timings in the log, in ms.
STAGES = (("block index", r" block index +(\d+)ms"), ("wallet", r" wallet +(\d+)ms"),
          ("addresses", r"addresses from peers.dat +(\d+)ms"))


def measure(node, stop, stages):
    """(start seconds, stop seconds) of one run; the stage timings of its log are added to stages."""
    begin = time.monotonic()
    node.start()
    start = started_at(node, begin)
    node.wait_started()
    for name, pattern in STAGES:
        m = re.search(pattern, node.log_since_start())
        if m:
            stages.setdefault(name, []).append(int(m.group(1)))
    begin = time.monotonic()
    stop(node)
    if node.proc.wait(timeout=TIMEOUT) != 0:
        sys.exit("node stop failed:\n" + node.log()[-3000:])
    return start, time.monotonic() - begin


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    program, fixture_tool, wallet_tool = sys.argv[1:4]
    # The test network takes proof-of-work blocks up to height 1300.
    blocks = int(sys.argv[4]) if len(sys.argv) > 4 else 1300
    runs = int(sys.argv[5]) if len(sys.argv) > 5 else 5
    nodes = []
    with tempfile.TemporaryDirectory(prefix="quorvelle-bench-") as tmp:
        try:
            full = Node(program, os.path.join(tmp, "full"))
            nodes.append(full)
            address = run_tool(wallet_tool, full.datadir, "1")[0]
            chain = os.path.join(tmp, "chain.dat")
            tip = run_tool(fixture_tool, "--payto", address, chain, str(blocks))[0]
            full.start(["-loadblock=" + chain]).wait_started()
            if not wait_for(lambda: full.best()[0] == tip or not full.running(), TIMEOUT):
                sys.exit("import did not finish: %s" % (full.best(),))
            if full.stop() != 0:
                sys.exit("first stop failed")
            plain = PlainNode(program, os.path.join(tmp, "plain"))
            nodes.append(plain)
            shutil.copytree(os.path.join(full.datadir, "testnet"), os.path.join(plain.datadir, "testnet"))

            figures = {}
            for name, node, stop in (
                    ("whole node", full, lambda n: n.rpc("stop")),
                    ("no wallet, no RPC", plain, lambda n: n.proc.send_signal(signal.SIGTERM))):
                stages = {}
                samples = [measure(node, stop, stages) for _ in range(runs)]
                figures[name] = (statistics.median(s for s, _ in samples), statistics.median(s for _, s in samples))
                print("%-18s start %.3f s, stop %.3f s (median of %d; starts %s; stops %s)" % (
                    name, figures[name][0], figures[name][1], runs,
                    " ".join("%.3f" % s for s, _ in samples), " ".join("%.3f" % s for _, s in samples)))
                print("%-18s stages (median ms): %s" % ("", ", ".join(
                    "%s %d" % (name, statistics.median(values)) for name, values in stages.items())))
            sizes = [line for line in full.log_since_start().splitlines() if "mapWallet.size()" in line]
            print("wallet of the whole node:", sizes[-1].strip() if sizes else "?")
            (fs, fstop), (ps, pstop) = figures["whole node"], figures["no wallet, no RPC"]
            print("start ratio %.2f (target <= 1.5), stop ratio %.2f (target <= 1.5), whole-node stop %.3f s "
                  "(target < 1 s)" % (fs / ps, fstop / pstop, fstop))
        finally:
            for node in nodes:
                node.stop()


if __name__ == "__main__":
    main()
