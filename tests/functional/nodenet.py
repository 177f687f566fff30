"""Helpers for tests with several nodes on loopback: node processes with
their own data directories and ports, JSON-RPC calls to them, the chain tip
as the debug log shows it, fixture chains from quorvelle-make-fixture-chain,
and a minimal Python peer that speaks the wire protocol (test network).

Every wait is bounded, and every node is stopped (SIGTERM, then SIGKILL) by
the test case that started it, also when the test fails. Before a node that
finished starting is stopped, its deepest check of the whole chain
("verifychain" 4 0) must pass: what it keeps in memory is what it stored.
"""

import base64
import hashlib
import http.client
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

# Each wait is bounded, generously: the suite runs many nodes at once on a
# loaded machine. All of them together stay inside the CTest time-out.
STOP_TIMEOUT = 60
START_TIMEOUT = 120
# The deepest check reads, disconnects and reconnects every block.
VERIFY_TIMEOUT = 600
# How long a test peer waits for the node's next message or for it to act.
PEER_TIMEOUT = 60

BEST_RE = re.compile(r"SetBestChain: new best=([0-9a-f]{64})  height=(\d+)")


def die_with_parent():
    """In the child: the kernel kills the node if this script dies first."""
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


# An outbound peer nobody answers: a loopback address nothing listens on, at
# a port below the range the system hands out, so no test can come to own it.
CLOSED_PEER = "127.0.0.2:1"


def hold_port():
    """A socket bound to a free port of 127.0.0.1 and not listening. A node
    binds the same port beside it (both allow address reuse) while the system
    gives the port to nobody else; close it once the node listens."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    return s


def hold_same_port(port):
    """hold_port on the given port again, or on a new one when it was taken meanwhile."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        s.close()
        return hold_port()
    return s


def run(*args):
    """Standard output of a program that must succeed."""
    return subprocess.run(list(args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=300, check=True).stdout.decode()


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


class RPCError(Exception):
    """An error object a node answered a call with."""

    def __init__(self, error):
        super().__init__("%s (code %s)" % (error.get("message"), error.get("code")))
        self.code = error.get("code")
        self.message = error.get("message")


class Node(NodeFiles):
    """One node process on 127.0.0.1; outbound connections only to `connect`
    (ports of other nodes), or to CLOSED_PEER when it has none. It runs the
    RPC server on a port of its own with its own credentials: node.rpc(...)
    calls it, node.rpc_options() are the options a client needs.

    Its ports are held from construction until the node listens, so no other
    test can take them. Every wait on the log reads only what this start wrote
    (the data directory may hold earlier runs' lines). `env`, when set, is the
    node's whole environment."""

    serial = 0

    def __init__(self, program, datadir, connect=(), extra=()):
        self.program = program
        self.datadir = datadir
        self.hold = hold_port()
        self.port = self.hold.getsockname()[1]
        self.rpc_hold = hold_port()
        self.rpc_port = self.rpc_hold.getsockname()[1]
        self.rpc_user = "rpcuser"
        # 20 characters or more: a wrong guess is answered without the delay.
        self.rpc_password = os.urandom(16).hex()
        self.env = None
        # An ssl context for a node started with "-rpcssl": its calls go over TLS.
        self.tls_context = None
        self.connect = list(connect)
        self.extra = list(extra)
        self.proc = None
        # Set once this run of the node has finished starting.
        self.started = False
        self.log_offset_at_start = 0
        # One file per Node object: another process on the same data
        # directory writes its own.
        Node.serial += 1
        self.stderr_path = os.path.join(datadir, "stderr-%d.txt" % Node.serial)
        self.stderr_offset_at_start = 0
        os.makedirs(datadir, exist_ok=True)

    def rpc_options(self):
        """The options that point a client at this node's RPC server."""
        return ["-testnet", "-datadir=" + self.datadir, "-rpcport=%d" % self.rpc_port,
                "-rpcuser=" + self.rpc_user, "-rpcpassword=" + self.rpc_password]

    def arguments(self, extra=()):
        peers = ["127.0.0.1:%d" % p for p in self.connect] or [CLOSED_PEER]
        return [*self.rpc_options(), "-server", "-port=%d" % self.port,
                "-bind=127.0.0.1:%d" % self.port, "-dnsseed=0", "-upnp=0", "-discover=0", "-par=1",
                *["-connect=" + p for p in peers], *self.extra, *extra]

    def start(self, extra=()):
        if self.hold is None:
            self.hold = hold_same_port(self.port)
            self.port = self.hold.getsockname()[1]
        if self.rpc_hold is None:
            self.rpc_hold = hold_same_port(self.rpc_port)
            self.rpc_port = self.rpc_hold.getsockname()[1]
        self.started = False
        self.log_offset_at_start = len(self.log())
        # Standard error goes to a file: a pipe nobody reads could fill up.
        self.stderr_offset_at_start = len(read(self.stderr_path))
        with open(self.stderr_path, "ab") as err:
            self.proc = self.spawn(self.arguments(extra), err)
        return self

    def spawn(self, args, err):
        return subprocess.Popen([self.program, *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=err, preexec_fn=die_with_parent, env=self.env)

    def release_port(self):
        for hold in (self.hold, self.rpc_hold):
            if hold is not None:
                hold.close()
        self.hold = self.rpc_hold = None

    def rpc_connection(self, timeout=PEER_TIMEOUT):
        """A keep-alive HTTP connection to the RPC server (HTTPS with tls_context)."""
        if self.tls_context is not None:
            return http.client.HTTPSConnection("127.0.0.1", self.rpc_port, context=self.tls_context,
                                               timeout=timeout)
        return http.client.HTTPConnection("127.0.0.1", self.rpc_port, timeout=timeout)

    def rpc_headers(self, user=None, password=None):
        credentials = "%s:%s" % (self.rpc_user if user is None else user,
                                 self.rpc_password if password is None else password)
        return {"Authorization": "Basic " + base64.b64encode(credentials.encode()).decode(),
                "Content-Type": "application/json"}

    def rpc(self, method, *params, connection=None):
        """Calls method with params; its result, or RPCError with the error the node answered.
        Over `connection` when given (kept alive), else over a connection of its own."""
        conn = connection or self.rpc_connection()
        try:
            conn.request("POST", "/", json.dumps({"method": method, "params": list(params), "id": 1}),
                         self.rpc_headers())
            reply = json.loads(conn.getresponse().read().decode())
        finally:
            if connection is None:
                conn.close()
        if reply.get("error") is not None:
            raise RPCError(reply["error"])
        return reply["result"]

    def log_since_start(self):
        """The log this start wrote; all of it when the file is shorter than at the start (moved away or
        trimmed meanwhile)."""
        text = self.log()
        return text[self.log_offset_at_start:] if len(text) >= self.log_offset_at_start else text

    def stderr(self):
        """What this start wrote to standard error."""
        return read(self.stderr_path)[self.stderr_offset_at_start:]

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def wait_started(self, timeout=START_TIMEOUT):
        ok = wait_for(lambda: not self.running() or
                      (self.listening() and "Done loading" in self.log_since_start()), timeout)
        if not self.running():
            raise AssertionError("node exited with %s during start-up: %s\n%s" % (
                self.proc.returncode, self.stderr(), self.log()[-3000:]))
        if not ok:
            raise AssertionError("node did not start within %ds:\n%s" % (timeout, self.log()[-3000:]))
        self.release_port()
        self.started = True
        return self

    def wait_log(self, text, timeout=START_TIMEOUT):
        """True once this start has logged text; False when the node exits first or time runs out."""
        return wait_for(lambda: text in self.log_since_start() or not self.running(), timeout) and \
            text in self.log_since_start()

    def wait_exit(self, timeout=START_TIMEOUT):
        """The exit code once the process has ended by itself; None (and killed) when it kept running."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None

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

    def verify_chain(self):
        """Raises AssertionError unless "verifychain" at level 4 over the whole chain answers true: every
        block read back from disk is checked, disconnected from the coins the node keeps and connected
        again."""
        conn = self.rpc_connection(VERIFY_TIMEOUT)
        try:
            answer = self.rpc("verifychain", 4, 0, connection=conn)
        except (OSError, http.client.HTTPException, RPCError, ValueError) as error:
            answer = error
        finally:
            conn.close()
        if answer is not True:
            raise AssertionError("verifychain 4 0 in %s answered %r:\n%s" % (
                self.datadir, answer, self.log_since_start()[-3000:]))

    def stop(self, sig=signal.SIGTERM, verify=True):
        """Sends sig, waits STOP_TIMEOUT s, then kills; the exit code, None when killed. A node that
        finished starting first has its chain verified (unless verify is false); a failed check raises
        AssertionError once the node is stopped."""
        if self.proc is None:
            self.release_port()
            return None
        failure = None
        if verify and self.started and self.running():
            try:
                self.verify_chain()
            except AssertionError as error:
                failure = error
        self.started = False
        if failure is not None:
            self.stop_process(sig)
            raise failure
        return self.stop_process(sig)

    def stop_process(self, sig):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            self.proc.wait(timeout=STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None
        finally:
            self.release_port()
        return self.proc.returncode


def stop_all(nodes, sig=signal.SIGTERM):
    """Stops every node (each verified first, as Node.stop does); AssertionError naming every failed
    check once all are stopped."""
    failures = []
    for node in nodes:
        try:
            node.stop(sig)
        except AssertionError as error:
            failures.append(str(error))
    if failures:
        raise AssertionError("\n".join(failures))


RUN_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "run.sh")


class RunScriptNode(Node):
    """The node started through a copy of scripts/run.sh in a stand-in
    repository whose set-up does nothing and whose build holds `programs`
    (name in build/src: the program it links to); run from cwd, with datadir
    (relative to cwd) on its command line. `env`, when set, is the script's
    environment (BUILD_DIR is added)."""

    def __init__(self, root, cwd, datadir, programs):
        super().__init__(None, os.path.join(cwd, datadir))
        self.root, self.cwd, self.relative_datadir = root, cwd, datadir
        os.makedirs(os.path.join(root, "scripts"))
        os.makedirs(os.path.join(root, "build", "src"))
        shutil.copy(RUN_SCRIPT, os.path.join(root, "scripts", "run.sh"))
        with open(os.path.join(root, "scripts", "setup.sh"), "w") as f:
            f.write("exit 0\n")
        for name, program in programs.items():
            os.symlink(os.path.abspath(program), os.path.join(root, "build", "src", name))
        self.console_path = os.path.join(root, "console.txt")

    def arguments(self, extra=()):
        args = super().arguments(extra)
        return ["-datadir=" + self.relative_datadir if a.startswith("-datadir=") else a for a in args]

    def spawn(self, args, err):
        # The console goes to a file: the log follower keeps its output open
        # until the node's process is gone, which needs the wait that comes
        # after reading a pipe to its end.
        with open(self.console_path, "wb") as console:
            return subprocess.Popen(["bash", os.path.join(self.root, "scripts", "run.sh"), *args], cwd=self.cwd,
                                    env=dict(self.env or os.environ, BUILD_DIR="build"), stdin=subprocess.DEVNULL,
                                    stdout=console, stderr=err, preexec_fn=die_with_parent)


class NodeTestCase(unittest.TestCase):
    """A temp folder per test; every node made with new_node is stopped at the end."""

    def assert_refused(self, code, node, method, *params):
        """The node answers the call with the error code; its message."""
        with self.assertRaises(RPCError) as caught:
            node.rpc(method, *params)
        self.assertEqual(caught.exception.code, code, caught.exception.message)
        return caught.exception.message

    PROGRAM = None
    FIXTURE_TOOL = None

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="quorvelle-functional-")
        self.nodes = []

    def tearDown(self):
        try:
            stop_all(self.nodes, signal.SIGKILL)
        finally:
            self.tmp.cleanup()

    def new_node(self, name, connect=(), extra=()):
        node = Node(self.PROGRAM, os.path.join(self.tmp.name, name), connect, extra)
        self.nodes.append(node)
        return node

    def start_funded_pair(self, blocks, wallet_args=("1",), fixture_options=(), timeout=START_TIMEOUT):
        """Node A, whose wallet WALLET_TOOL writes (with wallet_args), and node B, connected to each
        other and both at the tip of a fixture chain of `blocks` whose coinbases pay A's first key
        (fixture_options go to the tool); (a, b, the tool's lines split into words)."""
        a_dir = os.path.join(self.tmp.name, "a")
        keys = [line.split() for line in run(self.WALLET_TOOL, a_dir, *wallet_args).splitlines()]
        chain = os.path.join(self.tmp.name, "chain.dat")
        tip = run(self.FIXTURE_TOOL, "--payto", keys[0][0], *fixture_options, chain, str(blocks)).split()[0]
        b = self.new_node("b")
        b.start(["-loadblock=" + chain]).wait_started()
        a = self.new_node("a", connect=[b.port])
        a.start(["-loadblock=" + chain]).wait_started()
        for node in (a, b):
            self.wait_tip(node, tip, timeout)
            self.assertTrue(wait_for(lambda node=node: node.rpc("getconnectioncount") >= 1, PEER_TIMEOUT))
        return a, b, keys

    def wait_tip(self, node, tip_hash, timeout):
        reached = wait_for(lambda: not node.running() or node.best()[0] == tip_hash, timeout)
        self.assertTrue(node.running(), "node exited: %s" % node.log()[-3000:])
        self.assertTrue(reached, "node stayed at %s, not %s:\n%s" % (node.best(), tip_hash, node.log()[-3000:]))


def main(doc, *further):
    """Runs the NodeTestCase tests of a script called as `<script> <node program> <fixture tool>`, then
    one program more for each name in further, which becomes that attribute of NodeTestCase."""
    names = ("PROGRAM", "FIXTURE_TOOL") + further
    if len(sys.argv) < len(names) + 1:
        sys.exit(doc)
    for name in names:
        setattr(NodeTestCase, name, sys.argv.pop(1))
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

    def __init__(self, port, timeout=PEER_TIMEOUT):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buf = b""
        self.seen = []  # (command, payload) of every message received

    def close(self):
        self.sock.close()

    def send_raw(self, data):
        self.sock.sendall(data)

    def send(self, command, payload=b""):
        self.send_raw(frame(command, payload))

    def receive(self, timeout=PEER_TIMEOUT):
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

    def wait_for_command(self, command, timeout=PEER_TIMEOUT, match=None):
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

    def closed_by_node(self, timeout=PEER_TIMEOUT):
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

    def ping(self, timeout=PEER_TIMEOUT):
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
