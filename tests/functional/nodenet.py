"""Helpers for tests with several nodes on loopback: node processes with
their own data directories and ports, the chain tip as the debug log shows
it, fixture chains from quorvelle-make-fixture-chain, and a minimal Python
peer that speaks the wire protocol (test network).

Every wait is bounded, and every node is stopped (SIGTERM, then SIGKILL) by
the test case that started it, also when the test fails.
"""

import hashlib
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

# Each wait is bounded; all of them together stay inside the CTest time-out.
STOP_TIMEOUT = 20
START_TIMEOUT = 40

BEST_RE = re.compile(r"SetBestChain: new best=([0-9a-f]{64})  height=(\d+)")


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


class NodeFiles:
    """What a test reads of a node on 127.0.0.1: its debug log and whether it listens."""

    datadir = None
    port = None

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


class Node(NodeFiles):
    """One node process on 127.0.0.1; outbound connections only to `connect`."""

    def __init__(self, program, datadir, connect=(), extra=()):
        self.program = program
        self.datadir = datadir
        self.port = free_port()
        self.connect = list(connect)
        self.extra = list(extra)
        self.proc = None
        os.makedirs(datadir, exist_ok=True)

    def start(self, extra=()):
        # Without -connect the node would look for peers of its own; a port
        # nobody listens on keeps it to loopback.
        connect = self.connect or [free_port()]
        args = [self.program, "-testnet", "-datadir=" + self.datadir, "-port=%d" % self.port,
                "-bind=127.0.0.1:%d" % self.port, "-dnsseed=0", "-upnp=0", "-discover=0", "-par=1",
                *["-connect=127.0.0.1:%d" % p for p in connect], *self.extra, *extra]
        self.log_offset_at_start = len(self.log())
        # Standard error goes to a file: a pipe nobody reads could fill up.
        with open(os.path.join(self.datadir, "stderr.txt"), "ab") as err:
            self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=err, preexec_fn=die_with_parent)
        return self

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def wait_started(self, timeout=START_TIMEOUT):
        ok = wait_for(lambda: not self.running() or
                      (self.listening() and "Done loading" in self.log()[self.log_offset_at_start:]), timeout)
        if not self.running():
            raise AssertionError("node exited with %s during start-up: %s\n%s" % (
                self.proc.returncode, read(os.path.join(self.datadir, "stderr.txt")), self.log()[-3000:]))
        if not ok:
            raise AssertionError("node did not start within %ds:\n%s" % (timeout, self.log()[-3000:]))

    def best(self):
        """(hash, height) of the last tip the log shows, or (None, -1)."""
        last = None
        for last in BEST_RE.finditer(self.log()):
            pass
        return (last.group(1), int(last.group(2))) if last else (None, -1)

    def best_since_start(self):
        """(hash, height) of the last tip this run of the node has logged, or (None, -1)."""
        last = None
        for last in BEST_RE.finditer(self.log()[self.log_offset_at_start:]):
            pass
        return (last.group(1), int(last.group(2))) if last else (None, -1)

    def best_count(self):
        return len(BEST_RE.findall(self.log()))

    def stop(self, sig=signal.SIGTERM):
        """Sends sig, waits STOP_TIMEOUT s, then kills; the exit code, None when killed."""
        if self.proc is None:
            return None
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            self.proc.wait(timeout=STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None
        return self.proc.returncode


class NodeTestCase(unittest.TestCase):
    """A temp folder per test; every node made with new_node is stopped at the end."""

    PROGRAM = None
    FIXTURE_TOOL = None

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="quorvelle-functional-")
        self.nodes = []

    def tearDown(self):
        for node in self.nodes:
            if node.running():
                node.stop(signal.SIGKILL)
        self.tmp.cleanup()

    def new_node(self, name, connect=(), extra=()):
        node = Node(self.PROGRAM, os.path.join(self.tmp.name, name), connect, extra)
        self.nodes.append(node)
        return node

    def wait_tip(self, node, tip_hash, timeout):
        reached = wait_for(lambda: not node.running() or node.best()[0] == tip_hash, timeout)
        self.assertTrue(node.running(), "node exited: %s" % node.log()[-3000:])
        self.assertTrue(reached, "node stayed at %s, not %s:\n%s" % (node.best(), tip_hash, node.log()[-3000:]))


def main(doc):
    """Runs the NodeTestCase tests of a script called as `<script> <node program> <fixture tool>`."""
    if len(sys.argv) < 3:
        sys.exit(doc)
    NodeTestCase.FIXTURE_TOOL = sys.argv.pop(2)
    NodeTestCase.PROGRAM = sys.argv.pop(1)
    unittest.main(module="__main__", verbosity=2)


def make_fixture(tool, folder, blocks, extension=0, options=()):
    """Writes the fixture chain (options go to the tool); ([paths], [last hash of each file])."""
    paths = [os.path.join(folder, "chain.dat")]
    args = [tool, *options, paths[0], str(blocks)]
    if extension:
        paths.append(os.path.join(folder, "extension.dat"))
        args += [paths[1], str(extension)]
    out = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         timeout=300, check=True).stdout.decode().split()
    return paths, out


def read_block_records(path):
    """The blocks of a block-import file, as raw serialized bytes."""
    with open(path, "rb") as f:
        data = f.read()
    blocks, pos = [], 0
    while pos + 8 <= len(data):
        assert data[pos:pos + 4] == TESTNET_MAGIC
        (size,) = struct.unpack_from("<I", data, pos + 4)
        blocks.append(data[pos + 8:pos + 8 + size])
        pos += 8 + size
    return blocks


def block_hash(raw_block):
    """Hex of the block hash as the node prints it (double SHA-256 of the header, reversed)."""
    return sha256d(raw_block[:80])[::-1].hex()


# --- the wire protocol ------------------------------------------------------

TESTNET_MAGIC = bytes.fromhex("fcc1b7dc")
PROTOCOL_VERSION = 2000001
MAX_SIZE = 0x2000000


def sha256d(data):
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()


def compact_size(n):
    if n < 0xfd:
        return bytes([n])
    if n <= 0xffff:
        return b"\xfd" + struct.pack("<H", n)
    return b"\xfe" + struct.pack("<I", n)


def frame(command, payload=b"", magic=TESTNET_MAGIC, checksum=None, size=None):
    """A message; checksum and size can be forged."""
    name = command.encode().ljust(12, b"\0")
    if checksum is None:
        checksum = sha256d(payload)[:4]
    return magic + name + struct.pack("<I", len(payload) if size is None else size) + checksum + payload


def net_address(ip="127.0.0.1", port=0, services=1, with_time=None):
    prefix = struct.pack("<I", with_time) if with_time is not None else b""
    return (prefix + struct.pack("<Q", services) + b"\0" * 10 + b"\xff\xff" + socket.inet_aton(ip) +
            struct.pack(">H", port))


def version_payload(start_height=0, nonce=None):
    return (struct.pack("<iQq", PROTOCOL_VERSION, 1, int(time.time())) + net_address() + net_address() +
            struct.pack("<Q", nonce if nonce is not None else int.from_bytes(os.urandom(8), "little")) +
            compact_size(len(b"/functional:1/")) + b"/functional:1/" + struct.pack("<i", start_height))


class Peer:
    """A blocking connection to a node that reads whole messages."""

    def __init__(self, port, timeout=10):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buf = b""
        self.seen = []  # (command, payload) of every message received

    def close(self):
        self.sock.close()

    def send_raw(self, data):
        self.sock.sendall(data)

    def send(self, command, payload=b""):
        self.send_raw(frame(command, payload))

    def receive(self, timeout=10):
        """The next (command, payload); None when the node closed the connection."""
        deadline = time.monotonic() + timeout
        while True:
            if len(self.buf) >= 24:
                (size,) = struct.unpack_from("<I", self.buf, 16)
                if len(self.buf) >= 24 + size:
                    command = self.buf[4:16].rstrip(b"\0").decode(errors="replace")
                    payload = self.buf[24:24 + size]
                    self.buf = self.buf[24 + size:]
                    self.seen.append((command, payload))
                    return command, payload
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no complete message within %ss" % timeout)
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except ConnectionResetError:
                return None
            if not chunk:
                return None
            self.buf += chunk

    def wait_for_command(self, command, timeout=10, match=None):
        """Reads until `command` (whose payload satisfies match) arrives; its payload."""
        deadline = time.monotonic() + timeout
        while True:
            msg = self.receive(max(0.1, deadline - time.monotonic()))
            if msg is None:
                raise ConnectionError("node closed the connection while waiting for %s" % command)
            if msg[0] == command and (match is None or match(msg[1])):
                return msg[1]
            if time.monotonic() > deadline:
                raise TimeoutError("no %s within %ss" % (command, timeout))

    def closed_by_node(self, timeout=10):
        """True when the node closes the connection within timeout (other messages are skipped)."""
        deadline = time.monotonic() + timeout
        try:
            while time.monotonic() < deadline:
                if self.receive(max(0.1, deadline - time.monotonic())) is None:
                    return True
        except (TimeoutError, socket.timeout):
            return False
        return False

    def handshake(self, start_height=0):
        self.send("version", version_payload(start_height))
        self.wait_for_command("version")
        self.wait_for_command("verack")
        self.send("verack")

    def ping(self, timeout=10):
        """True when the node answers a ping with the same nonce."""
        nonce = os.urandom(8)
        self.send("ping", nonce)
        self.wait_for_command("pong", timeout, match=lambda p: p == nonce)
        return True


def inv_items(payload):
    """[(type, hex hash as printed)] of an "inv" payload."""
    first = payload[0]
    pos, count = (1, first) if first < 0xfd else (3, struct.unpack_from("<H", payload, 1)[0])
    items = []
    for i in range(count):
        typ, = struct.unpack_from("<i", payload, pos + 36 * i)
        items.append((typ, payload[pos + 36 * i + 4:pos + 36 * i + 36][::-1].hex()))
    return items
