#!/usr/bin/env python3
"""Starts a whole node (wallet, RPC server and staker) on the test network on
127.0.0.1 in a fresh data directory, checks that it listens, answers RPC and
logs its start-up, that a second node on the same data directory is turned
away without writing into it, that start-ups which stop early leave the
address book ("peers.dat") and the wallet as they were, that SIGTERM and the
RPC command "stop" end the node cleanly and promptly, also while a
"-loadblock" import runs, that its pid file lives from the data directory's
lock to a clean stop, and that SIGHUP leaves it running and makes it reopen
its log (log rotation).

Usage: node_start_stop.py <node program> <quorvelle-make-fixture-chain>
With quorvelled-easywork the fixture chain is taken in; the shipped
quorvelled refuses its easy blocks, and its import only reads them.
The node only ever talks to loopback: outbound connections go to -connect
(a loopback address nobody listens on), and DNS seeding, UPnP and own-address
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

from nodenet import (START_TIMEOUT, STOP_TIMEOUT, Node, Peer, RunScriptNode, compact_size, die_with_parent,
                     make_fixture, net_address, read, stop_all, wait_for)

NODE = None
FIXTURE_TOOL = None
# Long enough that a stop soon after the import began lands inside it.
IMPORT_BLOCKS = 1000


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def addr_payload(count):
    """count routable addresses in different /16 groups, seen a minute ago."""
    items = b"".join(net_address("%d.%d.7.1" % (11 + i, 20 + i), 17143, with_time=int(time.time()) - 60)
                     for i in range(count))
    return compact_size(count) + items


_fixture = None


def fixture_chain():
    """(path, last block hash) of the import file, written once for all tests."""
    global _fixture
    if _fixture is None:
        folder = tempfile.mkdtemp(prefix="quorvelle-fixture-")
        paths, tips = make_fixture(FIXTURE_TOOL, folder, IMPORT_BLOCKS)
        _fixture = (paths[0], tips[0], folder)
    return _fixture[0], _fixture[1]


class NodeStartStopTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="quorvelle-functional-")
        self.nodes = []

    def tearDown(self):
        try:
            stop_all(self.nodes, signal.SIGKILL)
        finally:
            self.tmp.cleanup()

    def node(self, extra=(), datadir=None):
        node = Node(NODE, datadir or self.tmp.name, extra=extra)
        self.nodes.append(node)
        return node

    def started(self, extra=()):
        return self.node(extra).start().wait_started()

    def assert_turned_away(self, node, what, error):
        """The node exits with code 1 by itself, error on its standard error."""
        code = node.wait_exit()
        self.assertIsNotNone(code, "%s kept running" % what)
        self.assertEqual(code, 1, node.stderr())
        self.assertIn(error, node.stderr())

    def assert_stops(self, node, sig=signal.SIGTERM):
        code = node.stop(sig)
        self.assertIsNotNone(code, "node ignored %s for %ds and was killed" % (sig.name, STOP_TIMEOUT))
        self.assertEqual(code, 0, node.stderr())

    def test_listens_logs_and_stops_on_sigterm(self):
        node = self.started()
        log = node.log_since_start()
        self.assertIn("Quorvelle version ", log)
        self.assertIn("Using data directory %s" % os.path.join(self.tmp.name, "testnet"), log)
        self.assertIn("file descriptors available)", log)
        self.assertIn("Bound to 127.0.0.1:%d" % node.port, log)
        # The whole node: a new wallet, the staker and the RPC server.
        self.assertTrue(os.path.isfile(os.path.join(self.tmp.name, "testnet", "wallet.dat")))
        self.assertIn("mapAddressBook.size() = 1", log)
        self.assertTrue(node.wait_log("StakeMiner started"), log[-3000:])
        self.assertIn("help [command]", node.rpc("help", "help"))

        # A second node on the same data directory is turned away; it writes
        # nothing there (its lines go to standard error), never opens the
        # wallet, and the first keeps running and answering.
        second = self.node()
        second.start()
        self.assert_turned_away(second, "second node on the same data directory",
                                "Cannot obtain a lock on data directory")
        self.assertIn("Shutdown : done", second.stderr())
        self.assertNotIn("Verifying wallet", second.stderr())
        for line in ("Cannot obtain a lock", "Shutdown : In progress"):
            self.assertNotIn(line, node.log())
        self.assertEqual(node.log().count("init message: Verifying wallet..."), 1)
        self.assertTrue(node.listening())
        self.assertIn("help [command]", node.rpc("help", "help"))

        self.assert_stops(node)
        log = node.log_since_start()
        self.assertIn("Shutdown : done", log)
        self.assertIn("StopNode()", log)
        self.assertFalse(node.listening())
        # The databases were closed and can be opened again: a restart loads them.
        restarted = self.started()
        self.assert_stops(restarted, signal.SIGINT)

    def test_start_ups_that_stop_early_keep_the_address_book(self):
        # A node given an own address keeps the routable addresses a peer
        # tells it of, and writes them to peers.dat when it stops.
        node = self.started(["-externalip=203.0.113.7"])
        peer = Peer(node.port)
        try:
            peer.handshake()
            peer.send("addr", addr_payload(20))
            self.assertTrue(peer.ping())
        finally:
            peer.close()
        self.assert_stops(node)
        self.assertRegex(node.log_since_start(), r"Flushed (1\d|20) addresses to peers.dat")
        peers_path = os.path.join(self.tmp.name, "testnet", "peers.dat")
        book = file_bytes(peers_path)
        # The wallet is no different: a start that stops writes nothing into it.
        wallet_path = os.path.join(self.tmp.name, "testnet", "wallet.dat")
        wallet = file_bytes(wallet_path)

        # (case, options, standard error text, whether it stops before the
        #  data directory is locked, so that debug.log stays as it was too)
        cases = [
            ("bad fee", ["-mintxfee=0"], "Invalid amount for -mintxfee=<amount>: '0'", True),
            ("unknown network", ["-onlynet=ipx"], "Unknown network specified in -onlynet: 'ipx'", False),
            ("bad port", ["-port=70000"], "Invalid port in -port: '70000'", False),
            ("bad bind address", ["-bind=no-such-host"], "Cannot resolve -bind address: 'no-such-host'", False),
            ("bad proxy", ["-proxy=no-such-host"], "Invalid -proxy address: 'no-such-host'", False),
        ]
        for name, extra, error, before_lock in cases:
            with self.subTest(name):
                log_before = file_bytes(node.log_path)
                failed = self.node(extra).start()
                self.assert_turned_away(failed, name, error)
                self.assertEqual(file_bytes(peers_path), book, "peers.dat was rewritten")
                self.assertEqual(file_bytes(wallet_path), wallet, "wallet.dat was written")
                if before_lock:
                    self.assertEqual(file_bytes(node.log_path), log_before)

        with self.subTest("database failure"):
            current = os.path.join(self.tmp.name, "testnet", "blocks", "index", "CURRENT")
            manifest = file_bytes(current)
            with open(current, "w") as f:
                f.write("not a manifest name\n")
            failed = self.node().start()
            self.assert_turned_away(failed, "node on a damaged block index", "Error opening block database")
            self.assertEqual(file_bytes(peers_path), book, "peers.dat was rewritten")
            self.assertEqual(file_bytes(wallet_path), wallet, "wallet.dat was written")
            with open(current, "wb") as f:
                f.write(manifest)

        with self.subTest("second instance"):
            first = self.started()
            log_before = first.log()
            second = self.node().start()
            self.assert_turned_away(second, "second node", "Cannot obtain a lock on data directory")
            self.assertEqual(file_bytes(peers_path), book, "peers.dat was rewritten")
            # The one turned away never opened the wallet's environment.
            self.assertNotIn("dbenv.open", second.stderr())
            self.assertNotIn("Shutdown : In progress", first.log()[len(log_before):])
            # The node that holds the directory loaded the book and saves it.
            self.assert_stops(first)
            self.assertRegex(first.log_since_start(), r"Loaded (1\d|20) addresses from peers.dat")

    def test_stops_cleanly_while_an_import_runs(self):
        chain, tip = fixture_chain()
        accepted = os.path.basename(NODE).endswith("easywork")
        for how in ("rpc stop", "SIGTERM"):
            with self.subTest(how):
                datadir = os.path.join(self.tmp.name, how.replace(" ", "-"))
                node = self.node(["-loadblock=" + chain], datadir=datadir).start()
                # A stop asked for before "Done loading" fails the start-up;
                # the import goes on after it.
                node.wait_started()
                self.assertTrue(node.wait_log("Importing %s..." % chain), node.log()[-3000:])
                if how == "rpc stop":
                    self.assertEqual(node.rpc("stop"), "Quorvelle server stopping")
                    code = node.wait_exit(STOP_TIMEOUT)
                else:
                    code = node.stop(signal.SIGTERM)
                self.assertEqual(code, 0, node.stderr() + node.log()[-3000:])
                log = node.log_since_start()
                self.assertTrue(log.endswith("Shutdown : done\n"), log[-3000:])
                self.assertIn("StakeMiner terminated", log)

                # The wallet saw the chain up to the tip at the stop: the
                # restart finds the databases sound, rescans nothing and
                # finishes the import.
                node.start()
                node.wait_started()
                if accepted:
                    self.assertTrue(wait_for(lambda: node.best()[0] == tip or not node.running(), START_TIMEOUT),
                                    node.log()[-3000:])
                    self.assertEqual(node.best()[0], tip)
                else:
                    self.assertTrue(node.wait_log("Importing %s..." % chain))
                    self.assertEqual(node.best()[1], 0)
                self.assert_stops(node)
                restart_log = node.log_since_start()
                for text in ("Rescanning", "rebuild the block database", "data salvaged"):
                    self.assertNotIn(text, restart_log + node.stderr())
                self.assertIn("nBestHeight = ", restart_log)

    def test_sighup_reopens_the_log_and_keeps_running(self):
        node = self.started()
        rotated = node.log_path + ".1"
        os.rename(node.log_path, rotated)
        node.proc.send_signal(signal.SIGHUP)

        # Peers make the node log; the signal is handled at some later point,
        # so keep a peer talking until a line lands in a fresh file at the
        # old path.
        def a_peer_is_logged_in_a_fresh_file():
            if not node.running():
                return True
            peer = Peer(node.port)
            try:
                peer.handshake()
                self.assertTrue(peer.ping())
            finally:
                peer.close()
            return os.path.exists(node.log_path) and "receive version message" in node.log()

        self.assertTrue(wait_for(a_peer_is_logged_in_a_fresh_file, START_TIMEOUT), read(rotated)[-3000:])
        self.assertTrue(node.running(), "SIGHUP ended the node")

        self.assert_stops(node)
        self.assertIn("Done loading", read(rotated))
        self.assertNotIn("Shutdown : done", read(rotated))
        self.assertIn("Shutdown : done", node.log())

    def test_damaged_block_index_is_rebuilt_only_on_request(self):
        self.assert_stops(self.started())

        with open(os.path.join(self.tmp.name, "testnet", "blocks", "index", "CURRENT"), "w") as f:
            f.write("not a manifest name\n")
        # Without a front end to say yes, the rebuild question is answered no.
        damaged = self.node().start()
        self.assert_turned_away(damaged, "node on a damaged block index",
                                ": Error opening block database.\n\nDo you want to rebuild the block database now?")

        # "-reindex" rebuilds the index from the block files.
        rebuilt = self.started(["-reindex"])
        self.assertTrue(rebuilt.wait_log("Reindexing finished"), rebuilt.log()[-3000:])
        self.assertIn("Reindexing block file blk00000.dat...", rebuilt.log_since_start())
        self.assert_stops(rebuilt)

    def test_run_script_keeps_arguments_and_follows_the_log(self):
        # A data directory named relative to the caller, with a blank in it,
        # reaches the node unchanged; the log appears on the console; SIGINT
        # (the process is the node once the script has handed over) stops it.
        cwd = os.path.join(self.tmp.name, "work dir")
        os.makedirs(os.path.join(cwd, "node data"))
        node = RunScriptNode(os.path.join(self.tmp.name, "repo"), cwd, "node data", {"quorvelled": NODE})
        self.nodes.append(node)
        node.start().wait_started()
        line = "Using data directory %s" % os.path.join(cwd, "node data", "testnet")
        self.assertTrue(wait_for(lambda: line in read(node.console_path), START_TIMEOUT),
                        "the log did not reach the console:\n" + read(node.console_path)[-2000:])
        self.assertTrue(os.path.isfile(os.path.join(cwd, "node data", "testnet", "wallet.dat")))
        self.assert_stops(node, signal.SIGINT)

    def test_bad_option_stops_with_clear_error(self):
        node = self.node(["-mintxfee=0"]).start()
        self.assert_turned_away(node, "node with a bad option", "Error: Invalid amount for -mintxfee=<amount>: '0'")

    def test_pid_file_names_the_running_node_until_a_clean_stop(self):
        """The pid file ("-pid", by default quorvelled.pid in the data directory) holds the node's process
        id from once the node holds its data directory until it stops cleanly."""
        testnet = os.path.join(self.tmp.name, "testnet")
        default = os.path.join(testnet, "quorvelled.pid")
        node = self.started()
        self.assertEqual(read(default), "%d\n" % node.proc.pid)
        # A second node on the same data directory is turned away before it writes one.
        second = self.node().start()
        self.assert_turned_away(second, "second node", "Cannot obtain a lock on data directory")
        self.assertEqual(read(default), "%d\n" % node.proc.pid)
        self.assert_stops(node)
        self.assertFalse(os.path.exists(default))

        # Named relative to the data directory, or anywhere; "stop" over RPC is a clean stop as well.
        elsewhere = os.path.join(self.tmp.name, "run", "node.pid")
        os.makedirs(os.path.dirname(elsewhere))
        for option, path in (("-pid=custom.pid", os.path.join(testnet, "custom.pid")),
                             ("-pid=" + elsewhere, elsewhere)):
            with self.subTest(option):
                node = self.started([option])
                self.assertEqual(read(path), "%d\n" % node.proc.pid)
                self.assertFalse(os.path.exists(default))
                self.assertEqual(node.rpc("stop"), "Quorvelle server stopping")
                self.assertEqual(node.wait_exit(STOP_TIMEOUT), 0, node.stderr())
                self.assertFalse(os.path.exists(path))

        # A node killed outright leaves its file behind; the next start takes it over.
        node = self.started()
        killed = node.proc.pid
        node.stop(signal.SIGKILL)
        self.assertEqual(read(default), "%d\n" % killed)
        node.start().wait_started()
        self.assertEqual(read(default), "%d\n" % node.proc.pid)
        self.assert_stops(node)
        self.assertFalse(os.path.exists(default))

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
                # The defaults the node uses, and no option that does nothing.
                self.assertIn("\n  -txindex               Maintain a full transaction index (default: 1)\n", out)
                self.assertIn("ignore inputs with value less than this (default: 0.01)\n", out)
                self.assertNotIn("-checkpoints", out)
                self.assertEqual(os.listdir(datadir), [])


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    FIXTURE_TOOL = sys.argv.pop(2)
    NODE = sys.argv.pop(1)
    try:
        unittest.main(verbosity=2)
    finally:
        if _fixture is not None:
            shutil.rmtree(_fixture[2], ignore_errors=True)
