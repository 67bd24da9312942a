"""morvax on a Wayland desktop, where an X server (Xwayland) runs beside the
compositor: the window goes on X, with its hints, unless the user names Qt's
Wayland platform; then it draws on Wayland alone. With no X display it draws
on Wayland, and ends with Qt's report when the compositor goes away.

A headless weston stands for the compositor (its own runtime folder, pixels
in memory, screenshots allowed); the session's Xvfb and openbox stand for
Xwayland and its window manager.

Usage: python3 test_wayland.py PROGRAM FRAMES_FOLDER [unittest options]
"""

import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_window  # noqa: E402
import xsession  # noqa: E402
from xsession import CLIENT_HEIGHT, CLIENT_WIDTH, PICTURE_X, PICTURE_Y, TITLE  # noqa: E402

WESTON_TOOLS = ("weston", "weston-screenshooter")


class Weston:
    """A headless weston on a socket of its own; close() ends it."""

    SOCKET = "morvax-wayland"
    WIDTH, HEIGHT = 1280, 1024

    def __init__(self, start_timeout=30):
        self.start_timeout = start_timeout
        self.runtime_dir = None
        self.proc = None

    def start(self):
        missing = [tool for tool in WESTON_TOOLS if shutil.which(tool) is None]
        if missing:
            raise xsession.SessionError("missing tools: " + ", ".join(missing) +
                                        " (Debian package weston)")
        # mkdtemp makes it 0700, as a runtime folder must be.
        self.runtime_dir = tempfile.mkdtemp(prefix="morvax-weston-")
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET")}
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        # Pixman draws the screen in memory, so that it can be read; --debug
        # lets weston-screenshooter read it; no idle time, so no lock screen.
        command = ["weston", "--backend=headless-backend.so", f"--socket={self.SOCKET}",
                   "--use-pixman", f"--width={self.WIDTH}", f"--height={self.HEIGHT}",
                   "--no-config", "--idle-time=0", "--debug"]
        with open(self.path("weston.log"), "wb") as log:
            self.proc = xsession.spawn(command, env=env, cwd=self.runtime_dir,
                                       stdout=log, stderr=log)

        def listening():
            if self.proc.poll() is not None:
                raise xsession.SessionError("weston ended:\n" + self.log_text())
            return os.path.exists(self.path(self.SOCKET))

        if not xsession.poll(listening, self.start_timeout, 0.05):
            raise xsession.SessionError("weston did not listen in time:\n" + self.log_text())

    def close(self):
        xsession.end_process(self.proc)
        if self.runtime_dir:
            shutil.rmtree(self.runtime_dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.runtime_dir, name)

    def log_text(self):
        try:
            with open(self.path("weston.log"), "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    def client_env(self):
        """What a client of this compositor has in its environment."""
        return {"WAYLAND_DISPLAY": self.SOCKET, "XDG_RUNTIME_DIR": self.runtime_dir}

    def screenshot(self):
        """The whole Wayland screen as a Shot."""
        folder = tempfile.mkdtemp(dir=self.runtime_dir)
        try:
            env = dict(os.environ, **self.client_env())
            env.pop("DISPLAY", None)
            result = subprocess.run(["weston-screenshooter"], env=env, cwd=folder,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, timeout=30)
            files = glob.glob(os.path.join(folder, "*.png"))
            if result.returncode != 0 or len(files) != 1:
                raise xsession.SessionError(f"weston-screenshooter failed ({result.returncode}): "
                                            f"{result.stderr.decode(errors='replace')}")
            pixels = subprocess.run(["convert", files[0], "-depth", "8", "rgba:-"],
                                    stdout=subprocess.PIPE, check=True, timeout=30).stdout
            if len(pixels) != self.WIDTH * self.HEIGHT * 4:
                raise xsession.SessionError("the screenshot is not the size of the screen")
            return xsession.Shot(self.WIDTH, self.HEIGHT, self.WIDTH * 4, (0, 1, 2), pixels)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def start_weston(test):
    weston = Weston()
    test.addCleanup(weston.close)
    weston.start()
    return weston


# The request that sets the window's title, as WAYLAND_DEBUG logs it: the
# object's id follows its interface after "@" (libwayland 1.21) or "#"
# (1.23 and later).
SET_TITLE = re.compile(r'xdg_toplevel[@#]\d+\.set_title\("(.*)"\)')

# Frames are black at the top from edge to edge: the first row of a shot
# with this many dark pixels in a row is where the picture starts.
DARK_RUN = re.compile(rb"(?:[\x00-\x18]{3}.){600}", re.S)


def find_frame(frames, shot):
    """The frame of the ring that the Wayland screen `shot` shows unscaled,
    wherever the compositor put the window: a Match, or None."""
    for y in range(shot.height - CLIENT_HEIGHT):
        row = shot.data[y * shot.bytes_per_line:(y + 1) * shot.bytes_per_line]
        found = DARK_RUN.search(row)
        while found and found.start() % 4:
            found = DARK_RUN.search(row, found.start() + 4 - found.start() % 4)
        if found:
            top, left = y, found.start() // 4
            break
    else:
        return None
    # The client area's top-left pixel, near the dark run's start: the
    # picture's sunken edge may be as dark as the picture.
    candidates = []
    for dy in range(-PICTURE_Y - 2, 3):
        for dx in range(-PICTURE_X - 2, 3):
            x, y = left + dx, top + dy
            if 0 <= x <= shot.width - CLIENT_WIDTH and 0 <= y <= shot.height - CLIENT_HEIGHT:
                start = y * shot.bytes_per_line + x * 4
                client = xsession.Shot(CLIENT_WIDTH, CLIENT_HEIGHT, shot.bytes_per_line,
                                       shot.channel_bytes, shot.data[start:])
                candidates.append((frames.nearest(client).distance, client))
    if not candidates:
        return None
    return frames.match(min(candidates, key=lambda c: c[0])[1])


class WaylandDesktopTest(xsession.SessionTestCase):
    """XDG_SESSION_TYPE=wayland, WAYLAND_DISPLAY and DISPLAY set, no Qt
    platform named: the program runs on X."""

    def setUp(self):
        weston = start_weston(self)
        self.program_env = dict(weston.client_env(), XDG_SESSION_TYPE="wayland",
                                QT_QPA_PLATFORM=None, WAYLAND_DEBUG="client")
        super().setUp()

    def test_window_is_on_x_with_its_hints_and_whole_title(self):
        self.assertEqual(self.session.motif_hints(), test_window.MOTIF_HINTS)
        self.assertEqual(self.session.text_property("_NET_WM_NAME")[1], TITLE)
        # WAYLAND_DEBUG=client would log every request to the compositor.
        err = self.session.log_text("program.err")
        self.assertNotIn("wl_display", err, "the program talks to the Wayland compositor")

    def test_plays_on_x(self):
        run = self.pace(2.0)
        self.assertGreaterEqual(run["changes"], 5, f"the run hardly moves: {run}")
        self.assertGreaterEqual(run["distinct"], 5, f"the run hardly moves: {run}")


class NamedWaylandTest(unittest.TestCase):
    """QT_QPA_PLATFORM=wayland on the same desktop: the program draws on
    Wayland, and nothing of it appears on X."""

    def test_draws_on_wayland_and_not_on_x(self):
        display = xsession.Display()
        self.addCleanup(display.close)
        display.start()
        weston = start_weston(self)
        env = dict(display.env, **weston.client_env(), XDG_SESSION_TYPE="wayland",
                   QT_QPA_PLATFORM="wayland", WAYLAND_DEBUG="client")
        with open(os.path.join(display.tmp, "program.err"), "wb") as err:
            proc = xsession.spawn([os.path.abspath(xsession.PROGRAM)], env=env, cwd=display.tmp,
                                  stdout=subprocess.DEVNULL, stderr=err)
        self.addCleanup(xsession.end_process, proc)

        # The whole title goes to the compositor (WAYLAND_DEBUG=client logs
        # each request the program makes).
        def title():
            found = SET_TITLE.search(display.log_text("program.err"))
            return found and found.group(1)

        self.assertEqual(xsession.poll(title, 30, 0.1), TITLE,
                         display.log_text("program.err")[-2000:])

        # Frames of the ring on the Wayland screen, one after another. The
        # screenshots are taken back to back, a few frames apart: the ring
        # comes round in little more than a second, so screenshots as far
        # apart as that could show one frame all along.
        frames = xsession.FrameSet.load(xsession.FRAMES)
        first = xsession.poll(lambda: find_frame(frames, weston.screenshot()), 30, 0.2)
        self.assertIsNotNone(first, "no frame on the Wayland screen")
        shots = [weston.screenshot() for _ in range(5)]
        seen = [first.frame]
        for shot in shots:
            match = find_frame(frames, shot)
            self.assertIsNotNone(match, f"no frame on the Wayland screen after {seen}")
            seen.append(match.frame)
        self.assertGreaterEqual(len(set(seen)), 3, f"the picture hardly changes: {seen}")
        self.assertIsNone(proc.poll(), "the program ended")

        for search in (["--pid", str(proc.pid)], ["--name", "^Velmo"]):
            with self.subTest(search=search):
                found = display.run(["xdotool", "search", *search], check=False).stdout.split()
                self.assertEqual(found, [], "a window of the program is on X")


# Qt's report of a Wayland connection that broke.
LOST_COMPOSITOR = r".*\bWayland connection broke\b.*"


class LostCompositorTest(unittest.TestCase):
    """WAYLAND_DISPLAY and no DISPLAY: the program draws on Wayland. When the
    compositor goes away under it, the program ends with Qt's report on
    standard error and the status Qt gives (1 on Qt 6.4, 255 from Qt 6.8 on)."""

    # Qt 6.4 gives its report in each of its threads that find the connection
    # broken (the main thread and its two Wayland event threads), and each
    # then ends the program: there the line can come more than once.
    MOST_REPORTS = 3

    def start_program(self, weston):
        """The program on `weston` alone, its output in files there."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM")}
        env.update(weston.client_env())
        with open(weston.path("program.out"), "wb") as out, \
                open(weston.path("program.err"), "wb") as err:
            proc = xsession.spawn([os.path.abspath(xsession.PROGRAM)], env=env,
                                  cwd=weston.runtime_dir, stdout=out, stderr=err)
        self.addCleanup(xsession.end_process, proc)
        return proc

    def wait_until_playing(self, weston, proc):
        """Waits until the program's main loop runs: until the Wayland screen
        shows a frame other than frame 0, which is up while the program fills
        its frame table."""
        frames = xsession.FrameSet.load(xsession.FRAMES)

        def playing():
            if proc.poll() is not None:
                self.fail(f"the program ended with status {proc.returncode}: "
                          + self.log_text(weston, "program.err"))
            match = find_frame(frames, weston.screenshot())
            return match is not None and match.frame != 0

        self.assertTrue(xsession.poll(playing, 30, 0.1),
                        "the animation does not run on the Wayland screen")

    @staticmethod
    def log_text(weston, name):
        with open(weston.path(name), "rb") as f:
            return f.read().decode(errors="replace")

    def test_ends_with_qt_report_and_status(self):
        # The signal that ends the compositor.
        cases = (
            ("compositor killed", signal.SIGKILL),
            ("compositor ended", signal.SIGTERM),
        )
        for name, sig in cases:
            with self.subTest(name):
                weston = start_weston(self)
                proc = self.start_program(weston)
                self.wait_until_playing(weston, proc)
                weston.proc.send_signal(sig)
                try:
                    status = proc.wait(10)
                except subprocess.TimeoutExpired:
                    self.fail("the program still runs 10 s after the compositor went away: "
                              + self.log_text(weston, "program.err"))
                err = self.log_text(weston, "program.err")
                # An exit status of Qt's, not a signal.
                self.assertGreater(status, 0, "stderr: " + err)
                lines = err.splitlines()
                self.assertTrue(1 <= len(lines) <= self.MOST_REPORTS,
                                f"{len(lines)} lines on standard error:\n{err}")
                for line in lines:
                    self.assertRegex(line, "^" + LOST_COMPOSITOR + "$")
                self.assertEqual(self.log_text(weston, "program.out"), "")


if __name__ == "__main__":
    xsession.main()
