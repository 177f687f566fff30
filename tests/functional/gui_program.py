#!/usr/bin/env python3
"""The desktop program under a display of its own: Xvfb with trayer as the
tray, a fresh test-network data directory and settings store per run. The
test build of the program (quorvelle-qt-easywork) has a probe that writes
what the screen shows every 100 ms; the checks read it, and its shots go to
the shots folder for a person to look at.

Usage: gui_program.py <quorvelle-qt-easywork> <quorvelle-make-fixture-chain> <quorvelled-easywork> <shots folder>
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from guinode import WAIT, Display, GuiNode
from nodenet import Node, make_fixture, stop_all, wait_for

GUI = FIXTURE_TOOL = PEER = SHOTS = None
FIXTURE_BLOCKS = 30
# 100 blocks a minute apart: the first file's tip ends over 90 minutes ago.
EXTENSION_BLOCKS = 110


class GuiProgramTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="quorvelle-gui-")
        self.display = Display()
        self.nodes = []

    def tearDown(self):
        try:
            stop_all(self.nodes)
        finally:
            self.display.close()
            self.tmp.cleanup()

    def gui(self, name, connect=(), extra=()):
        node = GuiNode(GUI, os.path.join(self.tmp.name, name), self.display, SHOTS, connect, extra)
        self.nodes.append(node)
        return node

    def test_start_sync_and_stop(self):
        paths, tips = make_fixture(FIXTURE_TOOL, self.tmp.name, FIXTURE_BLOCKS, EXTENSION_BLOCKS)
        peer = Node(PEER, os.path.join(self.tmp.name, "peer"))
        self.nodes.append(peer)
        gui = self.gui("gui", connect=[peer.port])
        gui.start()

        # 1. The splash first, then the window behind by weeks.
        gui.assertion(wait_for(lambda: not gui.running() or any("splash" in s for s in gui.samples()), WAIT),
                      "no splash seen")
        gui.wait_window(lambda w: w.get("visible"), "no window")
        w = gui.window()
        self.assertEqual("Quorvelle - Wallet [testnet]", w["title"])
        x, y, width, height = w["geometry"]
        self.assertEqual((850, 550), (width, height))
        sw, sh = w["screen"]
        self.assertLessEqual(abs(x - (sw - width) // 2), 20)
        self.assertLessEqual(abs(y - (sh - height) // 2), 60)
        self.assertEqual(["&File", "&Settings", "&Help"], [m["title"] for m in w["menus"]])
        self.assertEqual(["&Overview", "&Send", "&Receive", "&Transactions", "&Addresses"],
                         [t["text"] for t in w["toolbar"]])
        self.assertTrue(w["toolbar"][0]["checked"])
        self.assertEqual(2, w["toolbarStyle"])  # text beside the icon
        for icon in ("stakingIcon", "connectionsIcon"):
            self.assertEqual([16, 16], w["icons"][icon]["size"], icon)
        self.assertFalse(w["icons"]["encryptionIcon"]["shown"])
        self.assertEqual("overviewPage", w["page"])
        gui.wait_window(lambda w: "week(s) behind" in w.get("bar", {}).get("text", ""), "not weeks behind")
        self.assertTrue(gui.wait_log("Done loading"))
        gui.shot("window-weeks-behind")
        tray = gui.window()["tray"]
        self.assertTrue(tray["visible"] and tray["menu"], tray)

        # 2. The peer on the first file: its tip, hours behind.
        peer.start(("-loadblock=" + paths[0],))
        peer.wait_started()
        gui.assertion(wait_for(lambda: gui.best()[0] == tips[0], WAIT), "gui did not reach the first tip")
        gui.wait_window(lambda w: "hour(s) behind" in w.get("bar", {}).get("text", "") and w["bar"]["shown"],
                        "not hours behind")
        gui.wait_window(lambda w: w["progressLabel"]["text"] == "Synchronizing with network...", "no sync label")
        gui.shot("window-hours-behind")

        # 3. The extension: up to date, no bar.
        self.assertEqual(0, peer.stop())
        peer.start(("-loadblock=" + paths[1],))
        peer.wait_started()
        gui.assertion(wait_for(lambda: gui.best()[0] == tips[1], WAIT), "gui did not reach the second tip")
        gui.wait_window(lambda w: not w["bar"]["shown"] and "Up to date" in w["icons"]["blocksIcon"]["tip"],
                        "not up to date")
        gui.shot("window-synced")
        values = [s["window"]["bar"]["value"] for s in gui.samples()
                  if s.get("window", {}).get("bar", {}).get("shown")]
        self.assertTrue(values)
        # The progress is an estimate against the clock: while no block comes
        # it may slip back a little, never by a block's worth.
        for before, after in zip(values, values[1:]):
            self.assertGreaterEqual(after, before - 1000000, values)
        self.assertGreater(values[-1], values[0])

        # 4. A second start hands its URI over and ends at once; the first
        # shows it on the send page.
        address = gui.rpc("getnewaddress")
        second = subprocess.run([GUI, "-testnet", "-datadir=" + gui.datadir, "quorvelle:%s?amount=1" % address],
                                env=gui.env, timeout=WAIT, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertEqual(0, second.returncode)
        self.assertTrue(gui.running())
        gui.wait_window(lambda w: w.get("page") == "sendCoinsPage", "the URI did not open the send page")
        gui.shot("window-uri")

        # 5. RPC "stop".
        gui.rpc("stop")
        self.assertEqual(0, gui.wait_exit(WAIT))
        self.assertIn("Shutdown : done", gui.log_since_start())

    def test_help_and_a_missing_data_directory_end_with_1(self):
        # The help touches nothing, with "-datadir" or without: no folder of
        # the network, lock, log or wallet, no default data directory and no
        # settings store.
        gui = self.gui("help", extra=("-?",))
        own = set(os.listdir(gui.datadir))
        gui.start()
        self.assertEqual(1, gui.wait_exit(WAIT))
        self.assertTrue(any("box" in s for s in gui.samples()))
        left = set(os.listdir(gui.datadir)) - own - {os.path.basename(gui.probe), os.path.basename(gui.stderr_path)}
        self.assertEqual(set(), left)
        home = gui.env["HOME"]
        before = sorted(os.listdir(home))
        os.remove(gui.probe)
        alone = subprocess.run([GUI, "-testnet", "-?"], env=gui.env, timeout=WAIT, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        self.assertEqual(1, alone.returncode)
        self.assertTrue(any("box" in s for s in gui.samples()), "the help was not shown again")
        for folder in (gui.env["XDG_DATA_HOME"], gui.env["XDG_CONFIG_HOME"]):
            self.assertFalse(os.path.exists(os.path.join(folder, "Quorvelle")), folder)
        self.assertEqual(before, sorted(os.listdir(home)))

        missing = self.gui("missing")
        missing.datadir_arg = os.path.join(self.tmp.name, "no-such-folder")
        proc = subprocess.run([GUI, "-testnet", "-datadir=" + missing.datadir_arg], env=missing.env,
                              timeout=WAIT, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertEqual(1, proc.returncode)
        boxes = [s["box"]["text"] for s in missing.samples() if "box" in s]
        self.assertTrue(boxes and "does not exist" in boxes[0], boxes)


if __name__ == "__main__":
    if len(sys.argv) < 5 or not shutil.which("Xvfb") or not shutil.which("trayer"):
        sys.exit(__doc__)
    GUI, FIXTURE_TOOL, PEER, SHOTS = sys.argv[1:5]
    del sys.argv[1:5]
    os.makedirs(SHOTS, exist_ok=True)
    unittest.main(verbosity=2)
