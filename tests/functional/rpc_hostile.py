#!/usr/bin/env python3
"""The RPC server of a running node against clients that try to lock others
out or to wear the node down: hundreds of connections that send nothing or a
byte at a time, a process out of descriptors, and requests that take a great
deal of memory. Every condition is a count or a deadline, with generous
bounds.

Usage: rpc_hostile.py <quorvelled-easywork>
"""

import json
import os
import resource
import socket
import sys
import threading
import time
import unittest

from nodenet import PEER_TIMEOUT, NodeTestCase, wait_for
from rpc_server import RawClient, basic, call_body, request

SILENT = 200
SLOW = 20
# How long an honest call may take while they are connected: far less than
# the idle time the node runs with here, so no deadline of theirs helps it.
HONEST_CALL_TIMEOUT = 20
LONG_IDLE_MS = 600000


def raise_descriptor_limit(wanted):
    """Raises this process's soft descriptor limit (which a node inherits) to
    wanted, or as far as the hard limit lets it."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    target = wanted if hard == resource.RLIM_INFINITY else min(wanted, hard)
    if soft != resource.RLIM_INFINITY and soft < target:
        resource.setrlimit(resource.RLIMIT_NOFILE, (target, hard))


def descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def accepted(pid, port):
    """Connections to the port that the process has accepted: its own socket
    descriptors that the kernel lists as established with that local port.
    Counting them, not all descriptors, leaves out files the node opens and
    closes meanwhile."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    count = 0
    for table in ("tcp", "tcp6"):
        with open("/proc/%d/net/%s" % (pid, table)) as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                local_port = int(fields[1].rsplit(":", 1)[1], 16)
                if local_port == port and fields[3] == "01" and fields[9] in inodes:
                    count += 1
    return count


def threads(pid):
    return len(os.listdir("/proc/%d/task" % pid))


def cpu_seconds(pid):
    """User and system time the process has used so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def status_bytes(pid, field):
    """A size of /proc/<pid>/status: VmRSS now, VmHWM at its highest."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no " + field)


def sanitized(program):
    """The program runs under a sanitizer."""
    with open(program, "rb") as f:
        data = f.read()
    return any(mark in data for mark in (b"__asan_init", b"__tsan_init", b"__msan_init"))


class Dribbler(threading.Thread):
    """Sends a request head one byte at a time to each of its sockets, never
    finishing it, until stopped."""

    def __init__(self, socks):
        super().__init__(daemon=True)
        self.socks = socks
        self.halt = threading.Event()

    def run(self):
        for s in self.socks:
            try:
                s.sendall(b"POST / HTTP/1.1\r\nX-Slow: ")
            except OSError:
                pass
        while not self.halt.wait(0.2):
            for s in self.socks:
                try:
                    s.send(b"a")
                except OSError:
                    pass


class RPCHostileClientsTest(NodeTestCase):
    def started(self, extra=(), idle_ms=None):
        node = self.new_node("node", extra=extra)
        if idle_ms is not None:
            node.env = dict(os.environ, QUORVELLE_TEST_RPC_IDLE_MS=str(idle_ms))
        return node.start().wait_started()

    def connect_all(self, node, count):
        socks = []
        for _ in range(count):
            s = socket.create_connection(("127.0.0.1", node.rpc_port), timeout=PEER_TIMEOUT)
            self.addCleanup(s.close)
            socks.append(s)
        return socks

    def honest_call(self, node):
        """What "help stop" answers over a connection of its own, closed after."""
        conn = node.rpc_connection(timeout=HONEST_CALL_TIMEOUT)
        try:
            return node.rpc("help", "stop", connection=conn)
        finally:
            conn.close()

    def test_silent_and_slow_clients_lock_nobody_out(self):
        raise_descriptor_limit(4096)
        # The idle time is long: the clients below are all inside it while the
        # honest calls are made.
        node = self.started(idle_ms=LONG_IDLE_MS)
        pid = node.proc.pid
        auth = basic(node.rpc_user, node.rpc_password)
        fds, tasks = descriptors(pid), threads(pid)

        silent = self.connect_all(node, SILENT)
        slow = self.connect_all(node, SLOW)
        dribbler = Dribbler(slow)
        dribbler.start()
        self.addCleanup(dribbler.halt.set)
        self.assertTrue(wait_for(lambda: accepted(pid, node.rpc_port) >= SILENT + SLOW, PEER_TIMEOUT),
                        accepted(pid, node.rpc_port))

        # An honest call over a connection of its own, again and again.
        for _ in range(3):
            self.assertEqual(self.honest_call(node), "stop\nStop Quorvelle server.")
        client = RawClient(node.rpc_port, timeout=HONEST_CALL_TIMEOUT)
        reply = client.send(request(call_body("getblockcount"), auth, version="1.0")).reply()
        client.close()
        self.assertEqual(reply.json()["result"], 0)
        # No thread was started for any of them.
        self.assertEqual(threads(pid), tasks)

        # Once they go, nothing of them is left.
        dribbler.halt.set()
        dribbler.join(PEER_TIMEOUT)
        for s in silent + slow:
            s.close()
        self.assertTrue(wait_for(lambda: accepted(pid, node.rpc_port) == 0, PEER_TIMEOUT),
                        accepted(pid, node.rpc_port))
        self.assertTrue(wait_for(lambda: descriptors(pid) <= fds + 2, PEER_TIMEOUT), (descriptors(pid), fds))
        self.assertEqual(threads(pid), tasks)
        self.assertEqual(self.honest_call(node), "stop\nStop Quorvelle server.")
        self.assertTrue(node.running())

    def test_heads_and_bodies_have_one_deadline(self):
        node = self.started(extra=["-rpcthreads=1"], idle_ms=1500)
        auth = basic(node.rpc_user, node.rpc_password)
        body = call_body("help", "stop").encode()
        # A head sent a byte a second: the deadline runs from the accept, not
        # from the last byte.
        head_dribble = self.raw(node)
        stop_head = threading.Event()
        self.addCleanup(stop_head.set)

        def dribble_head():
            try:
                head_dribble.send(b"POST / HTTP/1.1\r\nX-Slow: ")
                while not stop_head.wait(0.3):
                    head_dribble.send(b"a")
            except OSError:
                pass
        threading.Thread(target=dribble_head, daemon=True).start()
        # A body announced large and sent a byte at a time by a client with the
        # password: one deadline for all of it, not one that grows with its length.
        body_dribble = self.raw(node).send(request(b"", auth, length=1 << 24))
        stop_body = threading.Event()
        self.addCleanup(stop_body.set)

        def dribble_body():
            try:
                while not stop_body.wait(0.3):
                    body_dribble.send(b" ")
            except OSError:
                pass
        threading.Thread(target=dribble_body, daemon=True).start()
        # Both are closed long before a deadline that grew by bytes (4 minutes
        # for 16 MiB) or by activity would end them.
        start = time.monotonic()
        self.assertTrue(head_dribble.closed_by_server())
        self.assertTrue(body_dribble.closed_by_server())
        self.assertLess(time.monotonic() - start, 60)
        # The one worker is free again.
        self.assertEqual(self.raw(node).send(request(body, auth)).reply().status, 200)

    def raw(self, node, **kw):
        client = RawClient(node.rpc_port, **kw)
        self.addCleanup(client.close)
        return client

    def test_out_of_descriptors_the_server_pauses_and_recovers(self):
        if sanitized(NodeTestCase.PROGRAM):
            # The undefined-behaviour checks test memory through a pipe of their
            # own; with no descriptor to spare they report sound objects as bad.
            self.skipTest("a sanitizer's checks need descriptors of their own")
        node = self.started()
        pid = node.proc.pid
        soft, hard = resource.prlimit(pid, resource.RLIMIT_NOFILE)
        # Room for a few more descriptors; the rest of the connections wait
        # in the backlog while each accept fails.
        resource.prlimit(pid, resource.RLIMIT_NOFILE, (descriptors(pid) + 2, hard))
        try:
            self.connect_all(node, 30)
            self.assertTrue(node.wait_log("ThreadRPCServer accept failed: ", PEER_TIMEOUT))
            # A server that tried again at once would keep a thread busy all
            # the while; pausing, it uses next to no time.
            before, start = cpu_seconds(pid), time.monotonic()
            time.sleep(3)
            used, elapsed = cpu_seconds(pid) - before, time.monotonic() - start
            self.assertLess(used, elapsed / 3, (used, elapsed))
        finally:
            resource.prlimit(pid, resource.RLIMIT_NOFILE, (soft, hard))
        # With descriptors to spare it accepts again. The failure was logged
        # once for each run of failures (another of the node's descriptors
        # may come free and be taken meanwhile), not once for each retry.
        self.assertEqual(self.honest_call(node), "stop\nStop Quorvelle server.")
        self.assertLess(node.log_since_start().count("ThreadRPCServer accept failed: "), 10)

    def test_large_requests_give_their_memory_back(self):
        if sanitized(NodeTestCase.PROGRAM):
            self.skipTest("a sanitizer's allocator keeps what is freed")
        node = self.started()
        pid = node.proc.pid
        auth = basic(node.rpc_user, node.rpc_password)
        self.assertEqual(self.honest_call(node), "stop\nStop Quorvelle server.")
        base = status_bytes(pid, "VmRSS")
        batch = json.dumps([{"method": "help", "params": ["stop"], "id": i} for i in range(300000)])
        for _ in range(2):
            client = self.raw(node).send(request(batch, auth, version="1.0"))
            self.assertEqual(len(client.reply().json()), 300000)
            self.assertTrue(client.closed_by_server())
        # The batch took far more than it leaves behind.
        peak = status_bytes(pid, "VmHWM")
        self.assertGreater(peak - base, 200 << 20, (peak, base))
        self.assertTrue(wait_for(lambda: status_bytes(pid, "VmRSS") - base < 100 << 20, PEER_TIMEOUT),
                        (status_bytes(pid, "VmRSS"), peak, base))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    NodeTestCase.PROGRAM = sys.argv.pop(1)
    unittest.main(module="__main__", verbosity=2)


if __name__ == "__main__":
    main()
