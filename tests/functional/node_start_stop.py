#!/usr/bin/env python3
"""Starts a node on the test network on 127.0.0.1 in a fresh data directory,
checks that it listens and logs its start-up, that a second node on the same
data directory is turned away, and that SIGTERM stops it cleanly and promptly.

Usage: node_start_stop.py <node program>
The node only ever talks to loopback: outbound connections go to -connect
(a loopback port nobody listens on), and DNS seeding, UPnP and own-address
discovery are off.
"""

import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

NODE = None
# Each wait is bounded; all of them together stay inside the CTest time-out.
START_TIMEOUT = 40
STOP_TIMEOUT = 20


def die_with_parent():
    """In the child: the kernel kills the node if this script dies first."""
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def wait_for(predicate, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


class NodeProcess:
    """One node process; never outlives the test (SIGKILL as a last resort)."""

    def __init__(self, datadir, port, extra=()):
        self.datadir = datadir
        self.port = port
        args = [NODE, "-testnet", "-datadir=" + datadir, "-port=%d" % port,
                "-bind=127.0.0.1:%d" % port, "-connect=127.0.0.1:%d" % free_port(),
                "-dnsseed=0", "-upnp=0", "-discover=0", "-par=1", *extra]
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, preexec_fn=die_with_parent)

    @property
    def log_path(self):
        return os.path.join(self.datadir, "testnet", "debug.log")

    def log(self):
        return read(self.log_path)

    def listening(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                return True
        except OSError:
            return False

    def stop(self, sig=signal.SIGTERM):
        """Sends sig, waits STOP_TIMEOUT seconds, then kills; returns (code, seconds, stdout, stderr)."""
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        start = time.monotonic()
        try:
            out, err = self.proc.communicate(timeout=STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
            return None, time.monotonic() - start, out, err
        return self.proc.returncode, time.monotonic() - start, out, err

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.communicate()


class NodeStartStopTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="quorvelle-functional-")
        self.nodes = []

    def tearDown(self):
        for node in self.nodes:
            node.kill()
        self.tmp.cleanup()

    def start(self, datadir, port, extra=()):
        node = NodeProcess(datadir, port, extra)
        self.nodes.append(node)
        return node

    def wait_started(self, node):
        started = wait_for(lambda: node.proc.poll() is not None or
                           (node.listening() and "Done loading" in node.log()), START_TIMEOUT)
        if node.proc.poll() is not None:
            _, err = node.proc.communicate()
            self.fail("node exited with %s during start-up: %s\n%s" %
                      (node.proc.returncode, err.decode(errors="replace"), node.log()[-4000:]))
        self.assertTrue(started, "node did not start within %ds:\n%s" % (START_TIMEOUT, node.log()[-4000:]))

    def test_listens_logs_and_stops_on_sigterm(self):
        port = free_port()
        node = self.start(self.tmp.name, port)
        self.wait_started(node)
        log = node.log()
        self.assertIn("Quorvelle version ", log)
        self.assertIn("Using data directory %s" % os.path.join(self.tmp.name, "testnet"), log)
        self.assertIn("file descriptors available)", log)
        self.assertIn("Bound to 127.0.0.1:%d" % port, log)

        # A second node on the same data directory is turned away before it
        # touches anything, and the first keeps running.
        second = self.start(self.tmp.name, free_port())
        try:
            second.proc.wait(timeout=START_TIMEOUT)
        except subprocess.TimeoutExpired:
            second.kill()
            self.fail("second node on the same data directory kept running")
        _, err = second.proc.communicate()
        self.assertEqual(second.proc.returncode, 1)
        self.assertIn("Cannot obtain a lock on data directory", err.decode(errors="replace"))
        self.assertTrue(node.listening())

        code, seconds, _, err = node.stop(signal.SIGTERM)
        self.assertIsNotNone(code, "node ignored SIGTERM for %ds and was killed" % STOP_TIMEOUT)
        self.assertEqual(code, 0, err.decode(errors="replace"))
        log = node.log()
        self.assertIn("Shutdown : done", log)
        self.assertIn("StopNode()", log)
        self.assertFalse(node.listening())
        # The databases were closed and can be opened again: a restart loads them.
        restarted = self.start(self.tmp.name, port)
        self.wait_started(restarted)
        code, _, _, err = restarted.stop(signal.SIGINT)
        self.assertEqual(code, 0, err.decode(errors="replace"))

    def test_damaged_block_index_is_rebuilt_only_on_request(self):
        port = free_port()
        node = self.start(self.tmp.name, port)
        self.wait_started(node)
        code, _, _, err = node.stop(signal.SIGTERM)
        self.assertEqual(code, 0, err.decode(errors="replace"))

        with open(os.path.join(self.tmp.name, "testnet", "blocks", "index", "CURRENT"), "w") as f:
            f.write("not a manifest name\n")
        # Without a front end to say yes, the rebuild question is answered no.
        damaged = self.start(self.tmp.name, port)
        try:
            damaged.proc.wait(timeout=START_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail("node on a damaged block index kept running")
        _, err = damaged.proc.communicate()
        self.assertEqual(damaged.proc.returncode, 1)
        self.assertIn(": Error opening block database.\n\nDo you want to rebuild the block database now?",
                      err.decode(errors="replace"))

        # "-reindex" rebuilds the index from the block files.
        rebuilt = self.start(self.tmp.name, port, extra=("-reindex",))
        self.wait_started(rebuilt)
        self.assertTrue(wait_for(lambda: "Reindexing finished" in rebuilt.log(), START_TIMEOUT))
        self.assertIn("Reindexing block file blk00000.dat...", rebuilt.log())
        code, _, _, err = rebuilt.stop(signal.SIGTERM)
        self.assertEqual(code, 0, err.decode(errors="replace"))

    def test_bad_option_stops_with_clear_error(self):
        node = self.start(self.tmp.name, free_port(), extra=("-mintxfee=0",))
        try:
            node.proc.wait(timeout=START_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail("node with a bad option kept running")
        _, err = node.proc.communicate()
        self.assertEqual(node.proc.returncode, 1)
        self.assertIn("Error: Invalid amount for -mintxfee=<amount>: '0'", err.decode(errors="replace"))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    NODE = sys.argv.pop(1)
    unittest.main(verbosity=2)
