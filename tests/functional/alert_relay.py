#!/usr/bin/env python3
"""A network alert signed with the alert key reaches a second node, which
stores it, logs it and runs "-alertnotify" with its status text filtered to
safe characters; an alert signed with another key goes nowhere; an alert for
other versions is stored and relayed without notifying; a peer that connects
later is offered the stored alert. The shipped node does not take a test key
from the environment.

Usage: alert_relay.py <quorvelled-easywork> <quorvelle-alert-signer> <quorvelled>
The test makes its own alert key; quorvelled-easywork puts its public half in
force from QUORVELLE_TEST_ALERT_PUBKEY.
"""

import os
import struct
import subprocess
import sys
import time
import unittest

import nodenet
from filterwire import until_pong, var_bytes
from nodenet import read, wait_for

PROGRAM = None
SIGNER = None
SHIPPED = None
ALERT_TIMEOUT = 60
PROTOCOL_VERSION = 2000001


def new_key():
    """(secret hex, uncompressed public key hex) from the signer."""
    out = subprocess.run([SIGNER, "newkey"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=60,
                         check=True).stdout.decode().split()
    return out[0], out[1]


def text(s):
    return var_bytes(s.encode())


def alert_body(alert_id, status, min_ver=0, max_ver=2147483647, relay_for=3600, expire_in=7200):
    now = int(time.time())
    return (struct.pack("<iqqii", 1, now + relay_for, now + expire_in, alert_id, 0) + nodenet.compact_size(0) +
            struct.pack("<ii", min_ver, max_ver) + nodenet.compact_size(0) + struct.pack("<i", 500) +
            text("functional test") + text(status) + text(""))


def alert_payload(secret, body):
    """The "alert" payload: the body and the signer's signature over it."""
    signature = subprocess.run([SIGNER, "sign", secret, body.hex()], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, timeout=60, check=True).stdout.decode().strip()
    return var_bytes(body) + var_bytes(bytes.fromhex(signature))


class AlertRelayTest(nodenet.NodeTestCase):
    PROGRAM = None

    def setUp(self):
        super().setUp()
        self.secret, public = new_key()
        self.saved_key = os.environ.get("QUORVELLE_TEST_ALERT_PUBKEY")
        os.environ["QUORVELLE_TEST_ALERT_PUBKEY"] = public
        self.peers = []

    def tearDown(self):
        for peer in self.peers:
            peer.close()
        # SIGTERM first, SIGKILL only after the bound.
        for node in self.nodes:
            if node.running():
                node.stop()
        if self.saved_key is None:
            os.environ.pop("QUORVELLE_TEST_ALERT_PUBKEY", None)
        else:
            os.environ["QUORVELLE_TEST_ALERT_PUBKEY"] = self.saved_key
        super().tearDown()

    def connect(self, node):
        peer = nodenet.Peer(node.port)
        self.peers.append(peer)
        peer.handshake()
        return peer

    def wait_log(self, node, line):
        found = node.wait_log(line, ALERT_TIMEOUT)
        self.assertTrue(node.running(), "node exited:\n" + node.log()[-3000:])
        self.assertTrue(found, "no %r in the log:\n%s" % (line, node.log()[-3000:]))

    def test_signed_alert_reaches_second_node_and_its_notify_command(self):
        notify = [os.path.join(self.tmp.name, "notify%d.txt" % i) for i in (1, 2)]
        first = self.new_node("first", extra=["-alertnotify=echo %s >> " + notify[0]])
        first.start()
        first.wait_started()
        second = self.new_node("second", connect=[first.port], extra=["-alertnotify=echo %s >> " + notify[1]])
        second.start()
        second.wait_started()
        self.wait_log(first, "receive version message:")
        self.wait_log(second, "receive version message:")

        sender = self.connect(first)
        other_secret, _ = new_key()
        sender.send("alert", alert_payload(other_secret, alert_body(1000, "signed with another key")))
        # Stored and relayed, but for versions above ours: no notification.
        other_versions = alert_payload(self.secret, alert_body(1002, "for newer nodes", min_ver=PROTOCOL_VERSION + 1))
        sender.send("alert", other_versions)
        good = alert_payload(self.secret, alert_body(1001, "Test alert: upgrade $(touch pwned) now"))
        sender.send("alert", good)

        for node in (first, second):
            self.wait_log(node, "accepted alert 1001, AppliesToMe()=1")
            self.assertIn("accepted alert 1002, AppliesToMe()=0", node.log())
            self.assertNotIn("accepted alert 1000", node.log())
        self.assertIn("CAlert::CheckSignature() : verify signature failed", first.log())
        # The sender counts as having what it sent: nothing comes back, and a
        # second copy from it is not processed again.
        sender.send("alert", good)
        self.assertNotIn("alert", [command for command, _ in until_pong(sender)])
        self.assertEqual(first.log().count("accepted alert 1001,"), 1)
        # The text reaches the command as one quoted word without the characters
        # a shell would act on; the command ran once for the one alert that
        # applies (the counts above show no second acceptance).
        for path in notify:
            self.assertTrue(wait_for(lambda: read(path).endswith("\n"), ALERT_TIMEOUT), path)
            self.assertEqual(read(path), "Test alert: upgrade touch pwned now\n")

        # A peer that connects later is offered both stored alerts.
        late = self.connect(second)
        offered = [late.wait_for_command("alert", ALERT_TIMEOUT) for _ in range(2)]
        offered += [payload for command, payload in until_pong(late) if command == "alert"]
        self.assertCountEqual(offered, [good, other_versions])

    def test_shipped_node_ignores_a_test_alert_key(self):
        node = nodenet.Node(SHIPPED, os.path.join(self.tmp.name, "shipped"))
        self.nodes.append(node)
        node.start()
        node.wait_started()
        sender = self.connect(node)
        sender.send("alert", alert_payload(self.secret, alert_body(1001, "test key")))
        self.wait_log(node, "CAlert::CheckSignature() : verify signature failed")
        sender.ping()
        self.assertNotIn("accepted alert", node.log())


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    PROGRAM, SIGNER, SHIPPED = sys.argv[1:4]
    AlertRelayTest.PROGRAM = PROGRAM
    del sys.argv[1:4]
    unittest.main(verbosity=2)
