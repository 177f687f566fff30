#!/usr/bin/env python3
"""The JSON-RPC server of a running node, driven over loopback the way
clients reach it: http.client, curl, raw sockets, TLS through curl and
Python's ssl, and the command-line client (the shipped quorvelled with a
command after its options).

Covered: the request head rules (method, path, version and keep-alive,
credentials, the body limit, Expect and chunked bodies), the fixed replies,
hostile clients (cut bodies, oversized heads and bodies, malformed JSON, slow
or silent clients, clients that leave early), the limit of served clients
and the listen backlog, the allow list, start-up refusals, TLS, "stop" with
clients still connected, and the client's output and exit codes.

Usage: rpc_server.py <quorvelled-easywork> <quorvelled>
"""

import base64
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import threading
import time
import unittest

import nodenet
from nodenet import PEER_TIMEOUT, STOP_TIMEOUT, NodeTestCase, read, wait_for

CLIENT = None
PARSE_ERROR = b'{"result":null,"error":{"code":-32700,"message":"Parse error"},"id":null}\n'
UNAUTHORIZED_PAGE = (b'<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN"\r\n'
                     b'"http://www.w3.org/TR/1999/REC-html401-19991224/loose.dtd">\r\n'
                     b"<HTML>\r\n<HEAD>\r\n<TITLE>Error</TITLE>\r\n"
                     b"<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=ISO-8859-1'>\r\n"
                     b"</HEAD>\r\n<BODY><H1>401 Unauthorized.</H1></BODY>\r\n</HTML>\r\n")
# The idle time of the node in the slow-client test, in milliseconds.
SHORT_IDLE_MS = 1500


def basic(user, password):
    return "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()


def request(body, auth=None, path="/", version="1.1", headers=(), length=None):
    """The bytes of one POST; auth is the Authorization value."""
    body = body.encode() if isinstance(body, str) else body
    lines = ["POST %s HTTP/%s" % (path, version), "Host: 127.0.0.1"]
    if auth is not None:
        lines.append("Authorization: " + auth)
    lines.append("Content-Length: %d" % (len(body) if length is None else length))
    lines.extend(headers)
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + body


class Reply:
    def __init__(self, head, body):
        lines = head.decode("latin-1").split("\r\n")
        self.head = head
        self.status_line = lines[0]
        self.status = int(lines[0].split(" ")[1])
        self.headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            self.headers[name.strip().lower()] = value.strip()
        self.body = body

    def json(self):
        return json.loads(self.body.decode())


class RawClient:
    """A plain socket to the RPC port that reads replies as they come."""

    def __init__(self, port, host="127.0.0.1", source=None, timeout=PEER_TIMEOUT):
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self.sock = socket.socket(family, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        if source:
            self.sock.bind((source, 0))
        self.sock.connect((host, port))
        self.buf = b""

    def send(self, data):
        self.sock.sendall(data)
        return self

    def close(self):
        self.sock.close()

    def _fill(self):
        chunk = self.sock.recv(1 << 20)
        if not chunk:
            raise EOFError
        self.buf += chunk

    def reply(self):
        """The next whole reply; None when the server closes before one arrives."""
        try:
            while b"\r\n\r\n" not in self.buf:
                self._fill()
            head, _, self.buf = self.buf.partition(b"\r\n\r\n")
            reply = Reply(head, b"")
            length = int(reply.headers.get("content-length", "0"))
            while len(self.buf) < length:
                self._fill()
            reply.body, self.buf = self.buf[:length], self.buf[length:]
            return reply
        except (EOFError, ConnectionResetError):
            return None

    def closed_by_server(self):
        """True when the server closes without sending anything more."""
        try:
            while True:
                chunk = self.sock.recv(1 << 20)
                if not chunk:
                    return self.buf == b""
                self.buf += chunk
        except ConnectionResetError:
            return self.buf == b""

    def silent_for(self, seconds):
        """True when nothing arrives (and the connection stays open) for that long."""
        self.sock.settimeout(seconds)
        try:
            return self.sock.recv(1) == b"" and False
        except socket.timeout:
            return True
        finally:
            self.sock.settimeout(PEER_TIMEOUT)


def call_body(method, *params, id=1):
    return json.dumps({"method": method, "params": list(params), "id": id})


def run_client(args, timeout=PEER_TIMEOUT):
    """(exit code, standard output, standard error) of the command-line client."""
    done = subprocess.run([CLIENT, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def local_non_loopback_address():
    """An IPv4 address of this machine that is not loopback, or None. No packet is
    sent: connecting a UDP socket only picks the route."""
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.connect(("192.0.2.1", 9))
            address = s.getsockname()[0]
    except OSError:
        return None
    return None if address.startswith("127.") else address


def ipv6_loopback_available():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


class RPCServerTest(NodeTestCase):
    def started(self, name="node", extra=(), env=None):
        node = self.new_node(name, extra=extra)
        if env:
            node.env = dict(os.environ, **env)
        return node.start().wait_started()

    def raw(self, node, **kw):
        client = RawClient(node.rpc_port, **kw)
        self.addCleanup(client.close)
        return client

    def assert_running(self, node):
        self.assertEqual(node.rpc("help", "stop"), "stop\nStop Quorvelle server.")

    def test_request_rules_and_replies(self):
        node = self.started()
        auth = basic(node.rpc_user, node.rpc_password)
        help_body = call_body("help")

        # Anything but GET or POST, or a path without "/": closed, no reply.
        for head in (b"PUT / HTTP/1.1\r\n\r\n", b"POST * HTTP/1.1\r\n\r\n", b"POST /\r\n\r\n",
                     b"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n"):
            self.assertTrue(self.raw(node).send(head).closed_by_server(), head)

        # Another path, with valid credentials: 404, nothing in it, closed.
        client = self.raw(node).send(request(help_body, auth, path="/wallet"))
        reply = client.reply()
        self.assertEqual(reply.status_line, "HTTP/1.1 404 Not Found")
        self.assertEqual(reply.headers["content-length"], "0")
        self.assertEqual(reply.headers["connection"], "close")
        self.assertTrue(client.closed_by_server())

        # No credentials: the fixed 401 page, no Connection header, closed;
        # wrong ones and the wrong scheme word the same.
        for bad in (None, basic(node.rpc_user, "wrong"), auth.replace("Basic", "basic"),
                    "Basic !!not base64!!"):
            client = self.raw(node).send(request(help_body, bad))
            reply = client.reply()
            self.assertEqual(reply.status_line, "HTTP/1.0 401 Authorization Required", bad)
            self.assertNotIn("connection", reply.headers)
            self.assertEqual(reply.headers["www-authenticate"], 'Basic realm="jsonrpc"')
            self.assertEqual(reply.body, UNAUTHORIZED_PAGE)
            self.assertTrue(client.closed_by_server())
        log = node.log_since_start()
        self.assertEqual(log.count("ThreadRPCServer incorrect password attempt from 127.0.0.1\n"), 3)
        self.assertNotIn(node.rpc_password, log)

        # Header names in any case; HTTP/1.1 keeps the connection, "close" ends it.
        client = self.raw(node)
        client.send(request(help_body, headers=["AUTHORIZATION: " + auth]))
        reply = client.reply()
        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.headers["connection"], "keep-alive")
        self.assertEqual(int(reply.headers["content-length"]), len(reply.body))
        self.assertEqual(reply.headers["content-type"], "application/json")
        self.assertTrue(reply.headers["server"].startswith("quorvelle-json-rpc/"))
        client.send(request(help_body, auth, headers=["Connection: close"]))
        reply = client.reply()
        self.assertEqual(reply.headers["connection"], "close")
        self.assertTrue(client.closed_by_server())

        # HTTP/1.0 closes unless it asks to keep alive.
        client = self.raw(node).send(request(help_body, auth, version="1.0"))
        self.assertEqual(client.reply().headers["connection"], "close")
        self.assertTrue(client.closed_by_server())
        client = self.raw(node).send(request(help_body, auth, version="1.0", headers=["Connection: keep-alive"]))
        self.assertEqual(client.reply().headers["connection"], "keep-alive")
        client.send(request(help_body, auth))
        self.assertEqual(client.reply().status, 200)

        # Two requests sent at once are answered in order on the connection.
        client = self.raw(node).send(request(call_body("help", id=1), auth) + request(call_body("help", id=2), auth))
        self.assertEqual([client.reply().json()["id"], client.reply().json()["id"]], [1, 2])

        # Errors of the call close the connection; a reply names its length exactly.
        for body, status in ((call_body("nosuchcommand"), 404), ('{"id":7}', 400), ("not json", 500),
                             ("[" * 600 + "]" * 600, 500), ("", 500)):
            client = self.raw(node).send(request(body, auth))
            reply = client.reply()
            self.assertEqual(reply.status, status, body[:40])
            self.assertEqual(reply.headers["connection"], "close")
            self.assertEqual(int(reply.headers["content-length"]), len(reply.body))
            if status == 500:
                self.assertEqual(reply.body, PARSE_ERROR)
            self.assertTrue(client.closed_by_server())

    def test_bodies(self):
        node = self.started()
        auth = basic(node.rpc_user, node.rpc_password)

        # Announced above 32 MiB: "Parse error" at once, nothing read, no 100
        # Continue; without credentials the 401 comes first.
        for headers in ((), ("Expect: 100-continue",)):
            client = self.raw(node).send(request(b"", auth, length=40000000, headers=headers))
            reply = client.reply()
            self.assertEqual(reply.status_line, "HTTP/1.1 500 Internal Server Error")
            self.assertEqual(reply.body, PARSE_ERROR)
            self.assertTrue(client.closed_by_server())
        client = self.raw(node).send(request(b"", None, length=40000000, headers=("Expect: 100-continue",)))
        self.assertEqual(client.reply().status, 401)

        # Expect: 100 Continue once the head passed, then the body.
        body = call_body("help").encode()
        client = self.raw(node).send(request(b"", auth, length=len(body), headers=("Expect: 100-continue",)))
        client.sock.settimeout(PEER_TIMEOUT)
        while b"\r\n\r\n" not in client.buf:
            client._fill()
        self.assertEqual(client.buf, b"HTTP/1.1 100 Continue\r\n\r\n")
        client.buf = b""
        client.send(body)
        self.assertEqual(client.reply().json()["result"], node.rpc("help"))

        # A chunked body is read; chunks past 32 MiB end in "Parse error".
        chunked = ["Transfer-Encoding: chunked"]
        head = ("POST / HTTP/1.1\r\nAuthorization: %s\r\n%s\r\n\r\n" % (auth, chunked[0])).encode()
        client = self.raw(node).send(head + b"5\r\n" + body[:5] + b"\r\n%x\r\n" % (len(body) - 5) + body[5:] +
                                     b"\r\n0\r\n\r\n")
        reply = client.reply()
        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.json()["result"], node.rpc("help"))
        client = self.raw(node).send(head)
        chunk = b"%x\r\n" % (1 << 20) + b" " * (1 << 20) + b"\r\n"
        try:
            for _ in range(33):
                client.send(chunk)
        except (BrokenPipeError, ConnectionResetError):
            pass
        reply = client.reply()
        self.assertEqual(reply.status, 500)
        self.assertEqual(reply.body, PARSE_ERROR)

        # A body cut short runs nothing: "stop" sent half, then the client
        # goes; the node still runs.
        stop = call_body("stop").encode()
        client = self.raw(node).send(request(stop[:10], auth, length=len(stop)))
        client.sock.shutdown(socket.SHUT_WR)
        self.assertTrue(client.closed_by_server())
        self.assert_running(node)

        # A head over 8 KiB: closed without a reply.
        big = request(body, auth, headers=["X-Filler: " + "a" * 9000])
        self.assertTrue(self.raw(node).send(big).closed_by_server())

        # A large batch: one 200 reply, one element each, in order.
        batch = json.dumps([{"method": "help", "params": ["stop"], "id": i} for i in range(20000)])
        client = self.raw(node).send(request(batch, auth))
        replies = client.reply().json()
        self.assertEqual([r["id"] for r in replies], list(range(20000)))
        self.assertEqual(replies[-1]["result"], "stop\nStop Quorvelle server.")

        # A client that sends a batch and leaves at once: the node runs on.
        for _ in range(5):
            client = RawClient(node.rpc_port)
            client.send(request(batch, auth))
            client.close()
        self.assert_running(node)

    def test_keep_alive_http_client_curl_and_wrong_password_delay(self):
        node = self.started(extra=["-rpcpassword=eightchr"])
        node.rpc_password = "eightchr"
        conn = node.rpc_connection()
        self.addCleanup(conn.close)
        for i in range(100):
            self.assertEqual(node.rpc("help", "stop", connection=conn), "stop\nStop Quorvelle server.", i)

        out = subprocess.run(["curl", "-s", "--user", "%s:%s" % (node.rpc_user, node.rpc_password),
                              "--data-binary", '{"method":"help","params":["stop"],"id":1}',
                              "http://127.0.0.1:%d/" % node.rpc_port],
                             stdout=subprocess.PIPE, timeout=PEER_TIMEOUT, check=True).stdout
        self.assertEqual(out, b'{"result":"stop\\nStop Quorvelle server.","error":null,"id":1}\n')

        # A password under 20 characters: each wrong guess waits 250 ms.
        start = time.monotonic()
        reply = self.raw(node).send(request(call_body("help"), basic(node.rpc_user, "guess"))).reply()
        self.assertEqual(reply.status, 401)
        self.assertGreaterEqual(time.monotonic() - start, 0.25)

    def test_served_clients_and_backlog(self):
        node = self.started()
        auth = basic(node.rpc_user, node.rpc_password)
        body = request(call_body("help", "stop"), auth)
        holders = [self.raw(node).send(body) for _ in range(4)]
        for client in holders:
            self.assertEqual(client.reply().status, 200)
        # Four keep-alive clients waiting for their next request hold no
        # worker: a fifth is served.
        self.assertEqual(self.raw(node).send(body).reply().status, 200)
        # Four whose bodies are still coming hold the four workers: a fifth
        # waits until one of them is done.
        call = call_body("help", "stop").encode()
        senders = [self.raw(node).send(request(call[:5], auth, length=len(call))) for _ in range(4)]
        fifth = self.raw(node).send(body)
        self.assertTrue(fifth.silent_for(1.5))
        senders[0].send(call[5:])
        self.assertEqual(senders[0].reply().status, 200)
        self.assertEqual(fifth.reply().status, 200)

    def test_slow_and_silent_clients_are_dropped(self):
        node = self.started(extra=["-rpcthreads=1"], env={"QUORVELLE_TEST_RPC_IDLE_MS": str(SHORT_IDLE_MS)})
        auth = basic(node.rpc_user, node.rpc_password)
        body = call_body("help", "stop").encode()
        # One worker: each of these must let it go before the next is served.
        silent = self.raw(node)
        half_head = self.raw(node).send(b"POST / HTTP/1.1\r\nAuthor")
        idle_after_reply = self.raw(node).send(request(body, auth))
        late_body = self.raw(node).send(request(body[:5], auth, length=len(body)))
        for client in (silent, half_head):
            self.assertTrue(client.closed_by_server())
        self.assertEqual(idle_after_reply.reply().status, 200)
        self.assertTrue(idle_after_reply.closed_by_server())
        self.assertTrue(late_body.closed_by_server())
        self.assert_running(node)

    def test_allow_list(self):
        address = local_non_loopback_address()
        # A pattern that matches no local address: loopback is still served.
        unmatched = "203.0.113.*" if address and address.startswith("198.51.100.") else "198.51.100.*"
        node = self.started(extra=["-rpcallowip=" + unmatched])
        auth = basic(node.rpc_user, node.rpc_password)
        body = request(call_body("help", "stop"), auth)
        self.assertEqual(self.raw(node, source="127.0.0.2").send(body).reply().status, 200)
        if ipv6_loopback_available():
            self.assertEqual(self.raw(node, host="::1").send(body).reply().status, 200)
        if address is None:
            self.skipTest("no non-loopback address to connect from")
        client = self.raw(node, host=address)
        reply = client.send(body).reply()
        self.assertEqual(reply.status_line, "HTTP/1.1 403 Forbidden")
        self.assertEqual(reply.headers["content-length"], "0")
        self.assertTrue(client.closed_by_server())
        # A wildcard that matches it lets it in.
        self.assertEqual(node.stop(), 0)
        node.start(extra=["-rpcallowip=" + address.rsplit(".", 1)[0] + ".*"]).wait_started()
        self.assertEqual(self.raw(node, host=address).send(body).reply().status, 200)

    def test_start_refusals(self):
        # No password, or the password equal to the user name: the node does
        # not start and suggests a fresh random password each time.
        suggestions = []
        for extra in (["-rpcpassword="], ["-rpcuser=same", "-rpcpassword=same"], ["-rpcpassword="]):
            node = self.new_node("refused%d" % len(suggestions), extra=extra)
            node.start()
            self.assertEqual(node.wait_exit(), 1)
            err = node.stderr()
            self.assertIn('To use the "-server" option, you must set a rpcpassword in the configuration file:\n'
                          + os.path.join(node.datadir, "quorvelle.conf"), err)
            self.assertIn("The username and password MUST NOT be the same.", err)
            self.assertIn("for example: alertnotify=echo %s | mail", err)
            line = [l for l in err.splitlines() if l.startswith("rpcpassword=")]
            self.assertEqual(len(line), 1, err)
            suggestions.append(line[0])
        self.assertEqual(len(set(suggestions)), 3)

        # A "-rpcport" that is not a port number, as a "-port" would be.
        for value in ("abc", "70000", "12abc"):
            node = self.new_node("rpcport-" + value, extra=["-rpcport=" + value])
            node.start()
            self.assertEqual(node.wait_exit(), 1)
            self.assertIn("Invalid port in -rpcport: '%s'" % value, node.stderr())

        # The port taken on both loopback addresses: the IPv4 error. The
        # held port starts listening, so it is never free meanwhile.
        node = self.new_node("port-in-use")
        node.rpc_hold.listen(1)
        if ipv6_loopback_available():
            v6 = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
            self.addCleanup(v6.close)
            v6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
            v6.bind(("::1", node.rpc_port))
            v6.listen(1)
        node.start()
        self.assertEqual(node.wait_exit(), 1)
        self.assertIn("An error occurred while setting up the RPC port %d for listening on IPv4: " % node.rpc_port,
                      node.stderr())

    def test_one_loopback_address_taken(self):
        # 127.0.0.1 on the RPC port is taken: the node listens on ::1 alone and
        # says so, since a client's default is 127.0.0.1.
        if not ipv6_loopback_available():
            self.skipTest("no IPv6 loopback")
        node = self.new_node("v4-taken")
        node.rpc_hold.listen(1)
        node.start().wait_started()
        self.assertIn("Warning: An error occurred while setting up the RPC port %d for listening on IPv4: "
                      % node.rpc_port, node.log_since_start())
        auth = basic(node.rpc_user, node.rpc_password)
        self.assertEqual(self.raw(node, host="::1").send(request(call_body("help", "stop"), auth)).reply().status,
                         200)
        # The chain check at the stop goes to 127.0.0.1: here it is made on ::1.
        reply = self.raw(node, host="::1").send(request(call_body("verifychain", 4, 0), auth)).reply()
        self.assertIs(reply.json()["result"], True)
        self.assertEqual(node.stop(verify=False), 0)

    def test_stop_with_clients_connected(self):
        node = self.started()
        auth = basic(node.rpc_user, node.rpc_password)
        idle = self.raw(node).send(request(call_body("help"), auth))
        self.assertEqual(idle.reply().status, 200)
        half = self.raw(node).send(request(b'{"method":', auth, length=100))
        # A client that asked for a reply far larger than the socket buffers
        # hold and takes none of it.
        stuck = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(stuck.close)
        stuck.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        stuck.connect(("127.0.0.1", node.rpc_port))
        batch = json.dumps([{"method": "help", "params": ["stop"], "id": i} for i in range(200000)])
        stuck.sendall(request(batch, auth))
        self.assertEqual(node.rpc("stop"), "Quorvelle server stopping")
        self.assertEqual(node.wait_exit(STOP_TIMEOUT), 0)
        self.assertIn("Shutdown : done", node.log_since_start())
        self.assertTrue(idle.closed_by_server())
        self.assertTrue(half.closed_by_server())

    def test_command_line_client(self):
        node = self.started()
        options = node.rpc_options()
        self.assertEqual(run_client(options + ["help", "stop"]), (0, "stop\nStop Quorvelle server.\n", ""))
        code, out, err = run_client(options + ["help"])
        self.assertEqual((code, err), (0, ""))
        self.assertIn("help [command]", out.splitlines())
        # A server-side error: its code's absolute value, cut to 8 bits by the system.
        self.assertEqual(run_client(options + ["nosuchcommand"]),
                         (32601 & 255, "", 'error: {"code":-32601,"message":"Method not found"}\n'))
        self.assertEqual(run_client(options + ["help", "a", "b"]),
                         (1, "", 'error: {"code":-1,"message":"help [command]\\nList commands, or get help for '
                                 'a command."}\n'))
        # A failure of the call itself: 87.
        self.assertEqual(run_client(options + ["-rpcpassword=wrong", "help"]),
                         (87, "", "error: incorrect rpcuser or rpcpassword (authorization failed)\n"))
        code, out, err = run_client(["-testnet", "-datadir=" + node.datadir, "-rpcport=%d" % node.rpc_port, "help"])
        self.assertEqual(code, 87)
        self.assertIn("error: You must set rpcpassword=<password> in the configuration file:\n", err)
        closed = nodenet.hold_port()
        self.addCleanup(closed.close)
        self.assertEqual(run_client(options + ["-rpcport=%d" % closed.getsockname()[1], "help"]),
                         (87, "", "error: couldn't connect to server\n"))

        # Credentials and port from the configuration file.
        with open(os.path.join(node.datadir, "quorvelle.conf"), "w") as f:
            f.write("rpcuser=%s\nrpcpassword=%s\nrpcport=%d\n" % (node.rpc_user, node.rpc_password, node.rpc_port))
        self.assertEqual(run_client(["-testnet", "-datadir=" + node.datadir, "help", "stop"])[:2],
                         (0, "stop\nStop Quorvelle server.\n"))

        # "stop" through the client: the node ends cleanly.
        self.assertEqual(run_client(options + ["stop"]), (0, "Quorvelle server stopping\n", ""))
        self.assertEqual(node.wait_exit(STOP_TIMEOUT), 0)
        self.assertIn("Shutdown : done", node.log_since_start())


def make_certificate(folder, name):
    """A self-signed certificate for 127.0.0.1 and its key: (certificate path, key path)."""
    cert, key = os.path.join(folder, name + ".cert"), os.path.join(folder, name + ".pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=quorvelle-test", "-addext", "subjectAltName=IP:127.0.0.1"],
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120,
                   check=True)
    return cert, key


class RPCOverTlsTest(NodeTestCase):
    def test_tls(self):
        node = self.new_node("tls", extra=["-rpcssl"])
        # Without a certificate the node logs it and still listens.
        node.start().wait_started()
        log = node.log_since_start()
        self.assertIn("ThreadRPCServer ERROR: missing server certificate file " +
                      os.path.join(node.datadir, "testnet", "server.cert"), log)
        self.assertIn("ThreadRPCServer ERROR: missing server private key file", log)
        with socket.create_connection(("127.0.0.1", node.rpc_port), timeout=PEER_TIMEOUT):
            pass
        # Without a certificate no call reaches it, not even the check of its chain.
        self.assertEqual(node.stop(verify=False), 0)

        netdir = os.path.join(node.datadir, "testnet")
        cert, key = make_certificate(netdir, "server")
        other_cert, _ = make_certificate(self.tmp.name, "other")
        # This time with a short idle time and an allow list that keeps out
        # every address but loopback.
        address = local_non_loopback_address()
        unmatched = "203.0.113.*" if address and address.startswith("198.51.100.") else "198.51.100.*"
        node.env = dict(os.environ, QUORVELLE_TEST_RPC_IDLE_MS=str(SHORT_IDLE_MS))
        node.start(extra=["-rpcallowip=" + unmatched]).wait_started()
        auth = basic(node.rpc_user, node.rpc_password)
        body = call_body("help", "stop")

        out = subprocess.run(["curl", "-s", "--cacert", cert, "--user", "%s:%s" % (node.rpc_user, node.rpc_password),
                              "--data-binary", body, "https://127.0.0.1:%d/" % node.rpc_port],
                             stdout=subprocess.PIPE, timeout=PEER_TIMEOUT, check=True).stdout
        self.assertEqual(json.loads(out)["result"], "stop\nStop Quorvelle server.")

        context = ssl.create_default_context(cafile=cert)
        node.tls_context = context
        import http.client
        conn = http.client.HTTPSConnection("127.0.0.1", node.rpc_port, context=context, timeout=PEER_TIMEOUT)
        self.addCleanup(conn.close)
        for _ in range(3):
            conn.request("POST", "/", body, {"Authorization": auth})
            self.assertEqual(json.loads(conn.getresponse().read())["result"], "stop\nStop Quorvelle server.")

        # Plain HTTP to the TLS port gets no HTTP reply; a client that never
        # finishes its handshake is dropped.
        client = RawClient(node.rpc_port)
        self.addCleanup(client.close)
        client.send(request(body, auth))
        self.assertIsNone(client.reply())
        stalled = RawClient(node.rpc_port)
        self.addCleanup(stalled.close)
        stalled.send(b"\x16\x03\x01")
        self.assertTrue(stalled.closed_by_server())

        # A client the allow list refuses gets nothing at all, not even a handshake.
        if address is not None:
            refused = socket.create_connection((address, node.rpc_port), timeout=PEER_TIMEOUT)
            self.addCleanup(refused.close)
            with self.assertRaises((ssl.SSLError, ConnectionError)):
                context.wrap_socket(refused, server_hostname="127.0.0.1")

        # The client verifies the certificate: against server.cert in the data
        # directory, or a file named by the option; the wrong one ends with 87
        # before anything is sent.
        options = node.rpc_options() + ["-rpcssl"]
        self.assertEqual(run_client(options + ["help", "stop"]), (0, "stop\nStop Quorvelle server.\n", ""))
        calls_before = node.log_since_start().count("ThreadRPCServer method=")
        code, out, err = run_client(options + ["-rpcsslcertificatechainfile=" + other_cert, "help", "stop"])
        self.assertEqual((code, out), (87, ""))
        self.assertTrue(err.startswith("error: ") and "certificate verify failed" in err, err)
        self.assertEqual(node.log_since_start().count("ThreadRPCServer method="), calls_before)

        # A certificate file the TLS library refuses: start-up names it and exits 1.
        self.assertEqual(node.stop(), 0)
        with open(cert, "w") as f:
            f.write("not a certificate\n")
        node.start()
        self.assertEqual(node.wait_exit(), 1)
        self.assertIn("Cannot use the RPC server certificate file " + cert, node.stderr())


def main():
    global CLIENT
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    CLIENT = sys.argv.pop(2)
    NodeTestCase.PROGRAM = sys.argv.pop(1)
    unittest.main(module="__main__", verbosity=2)


if __name__ == "__main__":
    main()
