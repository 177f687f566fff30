"""Helpers for running the desktop program in tests and benchmarks: an X
display of its own (Xvfb on a number it picks itself, with trayer as the
tray), the environment that gives each run its own settings store on that
display, and the test build of the program (quorvelle-qt-easywork) as a node
whose probe file tells what the screen shows.
"""

import json
import os
import subprocess

from nodenet import Node, read, wait_for

WAIT = 180


class Display:
    """Xvfb on a display number it picks itself, with trayer docked on it."""

    def __init__(self):
        rfd, wfd = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1280x800x24", "-nolisten",
                                      "tcp"], pass_fds=(wfd,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(wfd)
        with os.fdopen(rfd) as r:
            number = r.readline().strip()
        if not number:
            raise AssertionError("Xvfb gave no display")
        self.name = ":" + number
        env = dict(os.environ, DISPLAY=self.name)
        self.trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--width", "10"], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        for proc in (self.trayer, self.xvfb):
            proc.terminate()
            try:
                proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()


def gui_environment(home, display):
    """The environment of a desktop program on display whose settings, data
    and runtime folders are all inside home (a stored window geometry would
    change a first start); the suite's offscreen platform is dropped."""
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, DISPLAY=display.name, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_RUNTIME_DIR=home)
    env.pop("QT_QPA_PLATFORM", None)
    return env


class GuiNode(Node):
    """The desktop program as a node: the probe's file (when probe is true) and a settings store of its own."""

    def __init__(self, program, datadir, display, shots, connect=(), extra=(), probe=True):
        super().__init__(program, datadir, connect, extra)
        self.probe = os.path.join(datadir, "probe.jsonl")
        self.env = gui_environment(os.path.join(datadir, "home"), display)
        if probe:
            self.env.update(QUORVELLE_GUI_PROBE=self.probe, QUORVELLE_GUI_SHOTS=shots)
        self.shots = shots

    def samples(self):
        out = []
        for line in read(self.probe).splitlines():
            try:
                out.append(json.loads(line))
            except ValueError:
                pass  # a line being written
        return out

    def last(self):
        s = self.samples()
        return s[-1] if s else {}

    def window(self):
        return self.last().get("window", {})

    def wait_window(self, predicate, what):
        ok = wait_for(lambda: not self.running() or predicate(self.window()), WAIT)
        self.assertion(ok and self.running(), "%s; last sample %s" % (what, json.dumps(self.window())[:3000]))

    def assertion(self, ok, text):
        if not ok:
            raise AssertionError(text + "\n" + self.log()[-2000:] + self.stderr()[-2000:])

    def shot(self, name):
        with open(self.probe + ".shot", "w") as f:
            f.write(name)
        self.assertion(wait_for(lambda: not os.path.exists(self.probe + ".shot"), WAIT), "no shot " + name)
        self.assertion(wait_for(lambda: os.path.exists(os.path.join(self.shots, name + ".png")), WAIT),
                       "no file " + name)
