#!/usr/bin/env python3
"""scripts/run.sh picks its program by the display: with DISPLAY unset, or
set to one that does not answer, it starts the headless quorvelled; with the
DISPLAY of an Xvfb of the test's own, the desktop program quorvelle-qt, whose
window then shows on that display. Each start is a fresh test-network data
directory through a stand-in repository whose build holds both programs, and
each ends by the RPC command "stop" with exit code 0.

Usage: run_script_display.py <quorvelled> <quorvelle-qt>
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

from guinode import WAIT, Display, gui_environment
from nodenet import RunScriptNode, stop_all, wait_for

NODE = GUI = None
TITLE = "Quorvelle - Wallet [testnet]"


def window_titles(display):
    """The names of the windows on display, as xwininfo lists them."""
    done = subprocess.run(["xwininfo", "-root", "-tree"], env=dict(os.environ, DISPLAY=display.name),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=WAIT)
    return done.stdout.decode(errors="replace")


class RunScriptDisplayTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="quorvelle-run-script-")
        self.nodes = []
        self.display = None

    def tearDown(self):
        try:
            stop_all(self.nodes, signal.SIGKILL)
        finally:
            if self.display:
                self.display.close()
            self.tmp.cleanup()

    def run_script(self, name, env):
        """run.sh started with env on a fresh data directory, once the node it runs has loaded."""
        cwd = os.path.join(self.tmp.name, name)
        os.makedirs(os.path.join(cwd, "data"))
        node = RunScriptNode(os.path.join(cwd, "repo"), cwd, "data", {"quorvelled": NODE, "quorvelle-qt": GUI})
        node.env = env
        self.nodes.append(node)
        node.start().wait_started(WAIT)
        return node

    def assert_runs(self, node, program):
        # The script has handed its process over to the program by now.
        self.assertEqual(os.path.realpath(program), os.path.realpath("/proc/%d/exe" % node.proc.pid))

    def assert_stops_by_rpc(self, node):
        node.rpc("stop")
        self.assertEqual(0, node.wait_exit(WAIT), node.stderr()[-2000:] + node.log()[-2000:])

    def test_without_an_answering_display_the_headless_node_runs(self):
        unset = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        for case, env in (("unset", unset), ("not answering", dict(unset, DISPLAY=":x"))):
            with self.subTest(case=case):
                node = self.run_script(case, env)
                self.assert_runs(node, NODE)
                self.assert_stops_by_rpc(node)

    def test_with_a_display_the_desktop_program_runs_on_it(self):
        self.display = Display()
        env = gui_environment(os.path.join(self.tmp.name, "home"), self.display)
        node = self.run_script("display", env)
        self.assert_runs(node, GUI)
        self.assertTrue(wait_for(lambda: not node.running() or TITLE in window_titles(self.display), WAIT),
                        "no window on the display:\n" + window_titles(self.display)[-2000:])
        self.assert_stops_by_rpc(node)


if __name__ == "__main__":
    if len(sys.argv) < 3 or not all(shutil.which(p) for p in ("Xvfb", "trayer", "xdpyinfo", "xwininfo")):
        sys.exit(__doc__)
    NODE, GUI = sys.argv[1:3]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
