"""morvax with nothing to show its window on: one line of its own on standard
error and exit status 1, not Qt's report and abort.

Usage: python3 test_nodisplay.py PROGRAM FRAMES_FOLDER [unittest options]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402

# Stand for two X displays with no server, in the cases below.
DEAD, OTHER_DEAD = "{dead}", "{other_dead}"

NO_DISPLAY = re.escape("morvax: no display to show the window on: "
                       "neither DISPLAY nor WAYLAND_DISPLAY is set")
NO_X_SERVER = re.escape('morvax: cannot open X display "') + DEAD + '"'
NO_COMPOSITOR = re.escape('morvax: cannot start the Qt platform "wayland": ') + ".+"

# A name, the program's environment on top of one with no display, its
# arguments (Qt's own options, which it ignores) and the line it is to write.
CASES = (
    ("no display at all", {}, [], NO_DISPLAY),
    ("DISPLAY names no X server", {"DISPLAY": DEAD}, [], NO_X_SERVER),
    ("-display names no display", {}, ["-display", DEAD], NO_DISPLAY),
    ("--display leaves DISPLAY as it is", {"DISPLAY": DEAD}, ["--display", OTHER_DEAD],
     NO_X_SERVER),
    ("QT_QPA_PLATFORM=xcb with no DISPLAY", {"QT_QPA_PLATFORM": "xcb"}, [],
     re.escape("morvax: no X display to show the window on: DISPLAY is not set")),
    ("QT_QPA_PLATFORM=xcb beside a WAYLAND_DISPLAY",
     {"QT_QPA_PLATFORM": "xcb", "DISPLAY": DEAD, "WAYLAND_DISPLAY": "wayland-0"}, [],
     NO_X_SERVER),
    ("QT_QPA_PLATFORM=wayland with no compositor", {"QT_QPA_PLATFORM": "wayland"}, [],
     NO_COMPOSITOR),
    ("WAYLAND_DISPLAY names no compositor", {"WAYLAND_DISPLAY": "morvax-none"}, [],
     NO_COMPOSITOR),
    ("-platform wayland leaves X11 on a DISPLAY with no server", {"DISPLAY": DEAD},
     ["-platform", "wayland"], NO_X_SERVER),
    ("-platform offscreen names no platform", {}, ["-platform", "offscreen"], NO_DISPLAY),
    ("a platform Qt does not have", {"QT_QPA_PLATFORM": "morvax-none", "DISPLAY": DEAD}, [],
     re.escape('morvax: cannot start the Qt platform "morvax-none": ') + ".+"),
)


def x_server_on(number):
    """True if anything shows an X server on display `number`: its socket
    (a file, or Linux's abstract one) or its lock file."""
    path = f"/tmp/.X11-unix/X{number}"
    if os.path.exists(path) or os.path.exists(f"/tmp/.X{number}-lock"):
        return True
    try:
        with open("/proc/net/unix") as f:
            return any(line.rstrip().endswith(("@" + path, " " + path)) for line in f)
    except OSError:
        return False


def dead_displays(count):
    """X display names with no server behind them."""
    start = 2000 + os.getpid() % 1000
    found = [f":{n}" for n in range(start, start + 1000) if not x_server_on(n)][:count]
    if len(found) < count:
        raise RuntimeError(f"hardly a display number from {start} on is free")
    return found


class NoDisplayTest(unittest.TestCase):

    def setUp(self):
        # A runtime folder of its own, so that no Wayland compositor is found
        # by a default socket name either.
        self.tmp = tempfile.mkdtemp(prefix="morvax-nodisplay-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "XAUTHORITY")
                    and not k.startswith(("QT_", "WAYLAND_", "XDG_SESSION", "XDG_RUNTIME"))}
        self.env["XDG_RUNTIME_DIR"] = self.tmp

    def run_program(self, env, arguments):
        return subprocess.run([os.path.abspath(xsession.PROGRAM), *arguments],
                              env=dict(self.env, **env), cwd=self.tmp,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)

    def test_one_line_and_status_1(self):
        dead, other_dead = dead_displays(2)

        def fill(text):
            return text.format(dead=dead, other_dead=other_dead)

        for name, env, arguments, line in CASES:
            with self.subTest(name):
                result = self.run_program({k: fill(v) for k, v in env.items()},
                                          [fill(a) for a in arguments])
                err = result.stderr.decode(errors="replace")
                # A negative status is a signal: Qt's abort is -6.
                self.assertEqual(result.returncode, 1, f"stderr: {err}")
                self.assertEqual(result.stdout, b"")
                self.assertTrue(err.endswith("\n") and err.count("\n") == 1,
                                f"not one line: {err!r}")
                self.assertRegex(err.rstrip("\n"), "^" + fill(line) + "$")


if __name__ == "__main__":
    xsession.main()
