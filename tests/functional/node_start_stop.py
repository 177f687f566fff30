#!/usr/bin/env python3
"""Starts a node on the test network on 127.0.0.1 in a fresh data directory,
checks that it listens and logs its start-up, that a second node on the same
data directory is turned away, that SIGTERM stops it cleanly and promptly, and
that SIGHUP leaves it running and makes it reopen its log (log rotation).

Usage: node_start_stop.py <node program>
The node only ever talks to loopback: outbound connections go to -connect
(a loopback port nobody listens on), and DNS seeding, UPnP and own-address
discovery are off.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from nodenet import START_TIMEOUT, STOP_TIMEOUT, NodeFiles, die_with_parent, free_port, read, wait_for

NODE = None
RUN_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "run.sh")


class NodeProcess(NodeFiles):
    """One node process; never outlives the test (SIGKILL as a last resort)."""

    def __init__(self, datadir, port, extra=()):
        self.datadir = datadir
        self.port = port
        args = [NODE, "-testnet", "-datadir=" + datadir, "-port=%d" % port,
                "-bind=127.0.0.1:%d" % port, "-connect=127.0.0.1:%d" % free_port(),
                "-dnsseed=0", "-upnp=0", "-discover=0", "-par=1", *extra]
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, preexec_fn=die_with_parent)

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


class RunScriptNode(NodeProcess):
    """The node started through a copy of scripts/run.sh in a stand-in
    repository whose set-up does nothing and whose build holds this node; run
    from cwd, with datadir (relative to cwd) on its command line."""

    def __init__(self, root, cwd, datadir, port):
        self.datadir = os.path.join(cwd, datadir)
        self.port = port
        os.makedirs(os.path.join(root, "scripts"))
        os.makedirs(os.path.join(root, "build", "src"))
        shutil.copy(RUN_SCRIPT, os.path.join(root, "scripts", "run.sh"))
        with open(os.path.join(root, "scripts", "setup.sh"), "w") as f:
            f.write("exit 0\n")
        os.symlink(os.path.abspath(NODE), os.path.join(root, "build", "src", "quorvelled"))
        args = ["bash", os.path.join(root, "scripts", "run.sh"), "-testnet", "-datadir=" + datadir,
                "-port=%d" % port, "-bind=127.0.0.1:%d" % port, "-connect=127.0.0.1:%d" % free_port(),
                "-dnsseed=0", "-upnp=0", "-discover=0", "-par=1"]
        # The console goes to a file: the log follower keeps its output open
        # until the node's process is gone, which needs the wait that comes
        # after reading a pipe to its end.
        self.console_path = os.path.join(root, "console.txt")
        with open(self.console_path, "wb") as console:
            self.proc = subprocess.Popen(args, cwd=cwd, env=dict(os.environ, BUILD_DIR="build"),
                                         stdin=subprocess.DEVNULL, stdout=console,
                                         stderr=subprocess.PIPE, preexec_fn=die_with_parent)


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

    def assert_turned_away(self, node, what, error):
        """The node exits with code 1 within START_TIMEOUT, error on its standard error."""
        try:
            node.proc.wait(timeout=START_TIMEOUT)
        except subprocess.TimeoutExpired:
            node.kill()
            self.fail("%s kept running" % what)
        _, err = node.proc.communicate()
        self.assertEqual(node.proc.returncode, 1)
        self.assertIn(error, err.decode(errors="replace"))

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
        self.assert_turned_away(second, "second node on the same data directory",
                                "Cannot obtain a lock on data directory")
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

    def test_sighup_reopens_the_log_and_keeps_running(self):
        port = free_port()
        node = self.start(self.tmp.name, port)
        self.wait_started(node)
        rotated = node.log_path + ".1"
        os.rename(node.log_path, rotated)
        node.proc.send_signal(signal.SIGHUP)
        time.sleep(1)
        self.assertIsNone(node.proc.poll(), "SIGHUP ended the node")
        self.assertTrue(node.listening())

        code, _, _, err = node.stop(signal.SIGTERM)
        self.assertEqual(code, 0, err.decode(errors="replace"))
        # The lines after the signal went to a fresh file at the old path.
        self.assertIn("Done loading", read(rotated))
        self.assertNotIn("Shutdown : done", read(rotated))
        self.assertIn("Shutdown : done", node.log())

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
        self.assert_turned_away(damaged, "node on a damaged block index",
                                ": Error opening block database.\n\nDo you want to rebuild the block database now?")

        # "-reindex" rebuilds the index from the block files.
        rebuilt = self.start(self.tmp.name, port, extra=("-reindex",))
        self.wait_started(rebuilt)
        self.assertTrue(wait_for(lambda: "Reindexing finished" in rebuilt.log(), START_TIMEOUT))
        self.assertIn("Reindexing block file blk00000.dat...", rebuilt.log())
        code, _, _, err = rebuilt.stop(signal.SIGTERM)
        self.assertEqual(code, 0, err.decode(errors="replace"))

    def test_run_script_keeps_arguments_and_follows_the_log(self):
        # A data directory named relative to the caller, with a blank in it,
        # reaches the node unchanged; the log appears on the console; SIGINT
        # (the process is the node once the script has handed over) stops it.
        cwd = os.path.join(self.tmp.name, "work dir")
        os.makedirs(os.path.join(cwd, "node data"))
        node = RunScriptNode(os.path.join(self.tmp.name, "repo"), cwd, "node data", free_port())
        self.nodes.append(node)
        self.wait_started(node)
        line = "Using data directory %s" % os.path.join(cwd, "node data", "testnet")
        self.assertTrue(wait_for(lambda: line in read(node.console_path), START_TIMEOUT),
                        "the log did not reach the console:\n" + read(node.console_path)[-2000:])
        code, seconds, _, err = node.stop(signal.SIGINT)
        self.assertEqual(code, 0, err.decode(errors="replace"))
        self.assertLess(seconds, 10)

    def test_bad_option_stops_with_clear_error(self):
        node = self.start(self.tmp.name, free_port(), extra=("-mintxfee=0",))
        self.assert_turned_away(node, "node with a bad option", "Error: Invalid amount for -mintxfee=<amount>: '0'")

    def test_help_prints_the_options_and_leaves_the_data_directory_empty(self):
        """Help comes from the command line alone; the data directory named stays untouched."""
        datadir = os.path.join(self.tmp.name, "data")
        os.mkdir(datadir)
        for flag in ("-?", "--help"):
            with self.subTest(flag=flag):
                done = subprocess.run([NODE, "-testnet", "-datadir=" + datadir, flag],
                                      stdin=subprocess.DEVNULL, capture_output=True,
                                      timeout=START_TIMEOUT, preexec_fn=die_with_parent)
                out = done.stdout.decode(errors="replace")
                self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
                self.assertIn("Usage:\n  quorvelled [options]", out)
                self.assertIn("\nOptions:\n  -?  ", out)
                self.assertIn("\n  -datadir=<dir>         Specify data directory\n", out)
                self.assertIn("\n\nBlock creation options:\n  -blockminsize=<n>", out)
                self.assertIn("\n  -rpcsslciphers=<ciphers>                 Acceptable ciphers", out)
                self.assertEqual(os.listdir(datadir), [])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    NODE = sys.argv.pop(1)
    unittest.main(verbosity=2)
