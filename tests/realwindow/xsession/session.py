"""Sessions: Display (Xvfb, a window manager and a scratch folder) and Session
(the program on it, looked at and steered), with the run's font cache."""

import atexit
import collections
import fractions
import math
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time

from .errors import SessionError
from .frames import CLIENT_HEIGHT, CLIENT_WIDTH, FrameSet
from .process import end_process, load_address, poll, spawn, stopped_user_pc, task_state
from .screenfile import FrameReader, ScreenFile
from .sightings import Sighting, joined
from .xlib import XConnection, device_pixel


# Longest time for making the run's font cache (shared_font_cache()).
FONT_CACHE_TIMEOUT = 120

TOOLS = ("Xvfb", "xdotool", "xprop", "xwininfo", "convert")
WINDOW_MANAGERS = ("openbox", "icewm")


def missing_tools(window_manager="openbox"):
    tools = TOOLS + ((window_manager,) if window_manager else ())
    return [tool for tool in tools if shutil.which(tool) is None]


_font_cache = None


def shared_font_cache():
    """A fontconfig cache folder for every program that the sessions of this
    run start, filled once. Where the system's font cache is not up to date
    for the fonts installed (a font package changed a font folder after the
    cache was made), every fontconfig program scans those folders as it
    starts and keeps what it found in the user's cache; with an empty cache
    of its own in each session, each program of each session scanned them
    again."""
    global _font_cache
    if _font_cache is None:
        folder = tempfile.mkdtemp(prefix="morvax-realwindow-fonts-")
        atexit.register(shutil.rmtree, folder, ignore_errors=True)
        cache = os.path.join(folder, "fontconfig")  # as $XDG_CACHE_HOME/fontconfig
        os.mkdir(cache, 0o700)
        if shutil.which("fc-list"):
            # fc-list loads the fonts as any fontconfig program does.
            try:
                subprocess.run(["fc-list"], env=dict(os.environ, XDG_CACHE_HOME=folder),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=FONT_CACHE_TIMEOUT)
            except subprocess.TimeoutExpired:
                raise SessionError(f"fontconfig did not load the fonts in "
                                   f"{FONT_CACHE_TIMEOUT} s") from None
        _font_cache = cache
    return _font_cache


class Display:
    """Xvfb with a window manager on it (openbox unless told otherwise; None
    for none), and a scratch folder. Use as a context manager or call close().

    `screen` is the screen's size in pixels. Xvfb keeps the screen in a file,
    which is read as self.screen_file (ScreenFile).
    """

    SCREEN = (1280, 1024)

    def __init__(self, start_timeout=60, window_manager="openbox", screen=SCREEN):
        if window_manager is not None and window_manager not in WINDOW_MANAGERS:
            raise ValueError(f"unknown window manager {window_manager!r}")
        self.start_timeout = start_timeout
        self.window_manager = window_manager
        self.screen = tuple(screen)
        self.screen_file = None
        self.tmp = None
        self.xvfb = self.wm = None
        self.display_name = None
        self.x = None
        self.env = None
        self._closed = False

    # Starting and ending.

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def start(self):
        missing = missing_tools(self.window_manager)
        if missing:
            raise SessionError("missing tools: " + ", ".join(missing) +
                               f" (Debian packages xvfb {self.window_manager or ''} xdotool "
                               "x11-utils imagemagick)")
        self.tmp = tempfile.mkdtemp(prefix="morvax-realwindow-")
        self._start_xvfb()
        self.screen_file = ScreenFile(os.path.join(self.tmp, "Xvfb_screen0"))
        self.env = self._environment()
        self.x = XConnection(self.display_name)
        if self.window_manager is not None:
            self._start_window_manager()

    def _log(self, name):
        return open(os.path.join(self.tmp, name), "wb")

    def log_text(self, name):
        try:
            with open(os.path.join(self.tmp, name), "rb") as f:
                return f.read().decode(errors="replace")
        except (OSError, TypeError):
            return ""

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        try:
            with self._log("xvfb.log") as log:
                width, height = self.screen
                command = ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                           f"{width}x{height}x24", "-nolisten", "tcp", "-fbdir", self.tmp]
                self.xvfb = spawn(command, pass_fds=(write_end,), stdout=log, stderr=log)
            os.close(write_end)
            write_end = None
            received = b""
            deadline = time.monotonic() + self.start_timeout
            while not received.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise SessionError("Xvfb gave no display number in time:\n" +
                                       self.log_text("xvfb.log"))
                chunk = os.read(read_end, 64)
                if not chunk:
                    raise SessionError("Xvfb ended before giving a display number:\n" +
                                       self.log_text("xvfb.log"))
                received += chunk
            self.display_name = ":" + received.decode().strip()
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)

    def _environment(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "WAYLAND_", "XAUTHORITY", "DESKTOP_SESSION",
                                    "XDG_SESSION", "XDG_CURRENT_DESKTOP"))}
        # No Qt platform is named: the program picks its own, as on a desktop.
        env["DISPLAY"] = self.display_name
        for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"):
            path = os.path.join(self.tmp, name.lower())
            os.makedirs(path, mode=0o700, exist_ok=True)
            env[name] = path
        # Each session's programs start with the font cache of the run.
        os.symlink(shared_font_cache(), os.path.join(env["XDG_CACHE_HOME"], "fontconfig"))
        return env

    def _start_window_manager(self):
        name = self.window_manager
        env = self.env
        if name == "openbox":
            command = ["openbox", "--sm-disable"]
        else:
            # icewm alone (no session, background or tray helpers), with an
            # empty configuration folder of its own in the scratch folder, so
            # that its defaults apply whatever the user has configured.
            command = ["icewm"]
            home = os.path.join(self.tmp, "home")
            config = os.path.join(home, ".icewm")
            os.makedirs(config, mode=0o700, exist_ok=True)
            env = dict(self.env, HOME=home, ICEWM_PRIVCFG=config)
        with self._log(f"{name}.log") as log:
            self.wm = spawn(command, env=env, cwd=self.tmp, stdout=log, stderr=log)

        def running():
            if self.wm.poll() is not None:
                raise SessionError(f"{name} ended:\n" + self.log_text(f"{name}.log"))
            return "window id" in self.xprop_root("_NET_SUPPORTING_WM_CHECK")

        if not poll(running, self.start_timeout, 0.05):
            raise SessionError(f"{name} did not take the display in time")

    def close(self):
        """Ends the window manager and Xvfb, in that order, and removes the scratch folder."""
        if self._closed:
            return
        self._closed = True
        if self.x is not None:
            self.x.close()
        if self.screen_file is not None:
            self.screen_file.close()
        end_process(self.wm)
        end_process(self.xvfb)
        if self.xvfb is not None and self.xvfb.returncode == -signal.SIGKILL and self.display_name:
            number = self.display_name[1:]
            for leftover in (f"/tmp/.X{number}-lock", f"/tmp/.X11-unix/X{number}"):
                try:
                    os.unlink(leftover)
                except OSError:
                    pass
        if self.tmp:
            shutil.rmtree(self.tmp, ignore_errors=True)

    # Tools.

    def run(self, command, check=True, timeout=30):
        result = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, timeout=timeout)
        if check and result.returncode != 0:
            raise SessionError(f"{' '.join(command)} failed ({result.returncode}): "
                               f"{result.stderr.strip()}")
        return result

    def xprop_root(self, *names):
        return self.run(["xprop", "-root", *names], check=False).stdout


# Set once a session's program has shown no window in time.
_window_missing = None


class Session(Display):
    """Xvfb + a window manager + the program. Use as a context manager or call close().

    With `scale`, the program runs with that QT_SCALE_FACTOR on a screen as
    much larger: client pixels (as in move()) are then Qt's logical pixels,
    and the screen shows each as `scale` device pixels a side.
    """

    # Screens read before the program's window is found that are kept: the
    # screen is read again between one look for the window and the next, so
    # it can have changed only once or twice since the window was mapped.
    KEPT_SCREENS = 8
    FIND_INTERVAL = 0.05

    def __init__(self, program, frames_folder, start_timeout=60, window_manager="openbox",
                 pointer=None, program_env=None, scale=None, program_args=()):
        self.scale = fractions.Fraction(str(scale)) if scale else fractions.Fraction(1)
        screen = tuple(math.ceil(side * self.scale) for side in Display.SCREEN)
        super().__init__(start_timeout, window_manager, screen)
        self.program = os.path.abspath(program)
        # Command line arguments after the program's name.
        self.program_args = list(program_args)
        # Variables set (or, with the value None, removed) for the program only.
        self.program_env = dict(program_env or {})
        if scale:
            self.program_env.setdefault("QT_SCALE_FACTOR", str(scale))
        self.frames = FrameSet.load(frames_folder)
        # Screen pixel where the pointer rests when the program starts; None
        # leaves it where the X server put it.
        self.pointer = pointer
        self.proc = None
        self.window = None
        self._reader = None
        self._delay_loop = None  # (start, end) of the frame delay's loop in memory
        self.last_seen = []

    def start(self):
        self.start_display()
        self._start_program()
        self.window = self._find_window()

    def start_display(self):
        """Starts Xvfb and the window manager, and leaves the pointer where asked,
        without the program; start_program() or start_and_watch() starts it."""
        if not os.access(self.program, os.X_OK):
            raise SessionError(f"no program at {self.program}")
        if _window_missing:
            # Each test would wait as long again, and the run would end by its
            # time limit rather than with this message.
            raise SessionError(f"not started: in an earlier session, {_window_missing}")
        super().start()
        if self.pointer is not None:
            self.xdotool("mousemove", "--sync", *self.pointer)

    def start_program(self):
        self._start_program()
        self.window = self._find_window()

    def _start_program(self):
        stdout, stderr = self._log("program.out"), self._log("program.err")
        env = dict(self.env, **self.program_env)
        env = {k: v for k, v in env.items() if v is not None}
        with stdout, stderr:
            self.proc = spawn([self.program, *self.program_args], env=env, cwd=self.tmp,
                               stdout=stdout, stderr=stderr)

    def _check_running(self):
        if self.proc.poll() is not None:
            raise SessionError(f"the program ended with status {self.proc.returncode} "
                               f"before showing a window:\n" + self.log_text("program.err"))

    def _find_window(self):
        def found():
            self._check_running()
            result = self.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid),
                               "--name", "^Velmo"], check=False)
            ids = result.stdout.split()
            if len(ids) == 1:
                return int(ids[0])
            return None

        window = poll(found, self.start_timeout, 0.05)
        if not window:
            self._no_window()
        return window

    def _no_window(self):
        global _window_missing
        _window_missing = (f"the program's window did not appear within {self.start_timeout} s "
                           "of its start")
        raise SessionError(_window_missing + "; its standard error:\n"
                           + self.log_text("program.err"))

    def start_and_watch(self, timeout=20, run_for=1.0):
        """Starts the program on a display started with start_display(),
        reading the screen from before the program starts until its window
        has shown a frame, and then for `run_for` seconds more. Returns what
        the window's client area showed from the program's start on, as a
        list of Sightings (the first shows the desktop behind the window).

        Until the window is found the whole screen is read, in a tight loop
        that asks the X server where the window is only when the screen has
        changed, or once every FIND_INTERVAL seconds: a picture that stays up
        for more than a few milliseconds is missed only where the test itself
        gets no processor time, and the times of the reads show where that
        was."""
        screen = self.screen_file
        width, height = self.client_size()
        # What is compared with the frames is worked out before the program
        # starts: it takes longer than a frame stays up.
        self.frames.samples(screen.shot(0, 0, width, height, scale=self.scale))
        deadline = time.monotonic() + timeout
        # Screens that differ from the one read before: [data, end of its
        # first read, start of its last read].
        first = screen.copy()
        now = time.monotonic()
        kept = collections.deque([[first, now, now]], maxlen=self.KEPT_SCREENS)
        dropped = False
        self._start_program()
        looked = 0.0
        while self.window is None:
            start = time.monotonic()
            data = screen.copy()
            end = time.monotonic()
            if data == kept[-1][0]:
                kept[-1][2] = start
                if end - looked < self.FIND_INTERVAL:
                    continue
            else:
                dropped = dropped or len(kept) == kept.maxlen
                kept.append([data, end, start])
            self.window = self.x.find_viewable("Velmo")
            looked = time.monotonic()
            self._check_running()
            if looked > deadline:
                self._no_window()
        origin = self.x.origin(self.window)
        if origin is None:
            raise SessionError("the window went away as it was found")
        if dropped and not self._same_pixels(
                screen.shot(*origin, width, height, data=kept[0][0], scale=self.scale),
                screen.shot(*origin, width, height, data=first, scale=self.scale)):
            raise SessionError(f"the screen changed more than {self.KEPT_SCREENS} times "
                               "before the window was found")
        # From now on only the client area is read, until a frame shows and
        # for `run_for` seconds from then; the screens kept are looked at
        # after that.
        reader = self.reader()
        left = max(0.0, deadline - time.monotonic())
        later = reader.sightings(left, stop=lambda frame: frame is not None)
        if later[-1].frame is None:
            raise SessionError(f"no frame on screen {timeout} s after the start; nearest: "
                               f"{self.frames.nearest(reader.live)}")
        later = joined(later, reader.sightings(run_for))
        seen = []
        for data, shown_first, shown_last in kept:
            match = self.frames.match(screen.shot(*origin, width, height, data=data,
                                                  scale=self.scale))
            seen = joined(seen, [Sighting(None if match is None else match.frame,
                                          shown_first, shown_last)])
        seen = joined(seen, later)
        if not self.running():
            raise SessionError(f"the program ended with status {self.proc.returncode}:\n"
                               + self.log_text("program.err"))
        return seen

    @staticmethod
    def _same_pixels(a, b):
        def row(shot, y):
            start = shot.base + y * shot.bytes_per_line
            return shot.data[start:start + shot.width * 4]

        return all(row(a, y) == row(b, y) for y in range(a.height))

    def close(self):
        """Ends the program, then the display."""
        if not self._closed:
            end_process(self.proc)
        super().close()

    # Tools.

    def xprop(self, *names):
        return self.run(["xprop", "-id", str(self.window), *names]).stdout

    def text_property(self, name):
        """A text property of the window, as xprop shows it (quotes and escapes removed)."""
        out = self.xprop(name)
        m = re.match(r'^' + re.escape(name) + r'\(([A-Z0-9_]+)\) = "(.*)"\s*$', out, re.S)
        if not m:
            raise SessionError(f"no text in {name}: {out!r}")
        return m.group(1), re.sub(r'\\(.)', r'\1', m.group(2))

    def geometry(self):
        """(x, y, width, height) of the client area on screen, from xwininfo."""
        out = self.run(["xwininfo", "-id", str(self.window)]).stdout

        def field(label):
            m = re.search(r"^\s*" + re.escape(label) + r":\s*(-?\d+)\s*$", out, re.M)
            if not m:
                raise SessionError(f"xwininfo shows no {label}:\n{out}")
            return int(m.group(1))

        return (field("Absolute upper-left X"), field("Absolute upper-left Y"),
                field("Width"), field("Height"))

    def active_window(self):
        m = re.search(r"window id # (0x[0-9a-fA-F]+)", self.xprop_root("_NET_ACTIVE_WINDOW"))
        return int(m.group(1), 16) if m else None

    def has_focus(self):
        """True if the X server sends key presses to the program's window now."""
        return self.x.has_focus(self.window)

    def motif_hints(self):
        """(type, values) of the window's _MOTIF_WM_HINTS; None if it has none."""
        return self.x.property32(self.window, "_MOTIF_WM_HINTS")

    def device(self, v):
        """The device pixel (row or column, from the client area's top left)
        that shows client pixel v."""
        return device_pixel(v, self.scale)

    def client_size(self):
        """The client area's size in device pixels."""
        return tuple(math.floor(side * self.scale + fractions.Fraction(1, 2))
                     for side in (CLIENT_WIDTH, CLIENT_HEIGHT))

    # Looking at the screen.

    def reader(self):
        """The FrameReader of the window where it is now."""
        origin = self.x.origin(self.window)
        if origin is None:
            raise SessionError("the window is gone")
        if self._reader is None or self._reader.origin != origin:
            self._reader = FrameReader(self.frames, self.screen_file, origin,
                                       self.client_size(), self.scale)
        return self._reader

    def shot(self):
        """The client area as on screen now; None if the window is gone."""
        origin = self.x.origin(self.window)
        if origin is None:
            return None
        return self.screen_file.shot(*origin, *self.client_size(),
                                     data=self.screen_file.copy(), scale=self.scale)

    def match(self, timeout=5):
        """The frame on screen, as a Match; None if no read within `timeout`
        seconds showed one. A read of the whole client area takes some
        milliseconds, and may catch a picture that is being drawn."""
        return poll(lambda: self.frames.match(self.shot()), timeout, 0.01)

    def frame(self):
        """The index of the frame on screen, or None if the screen shows no frame."""
        return self.reader().read()[0]

    def wait_for_frame(self, condition=lambda frame: True, timeout=10):
        """Reads the screen until it shows a frame for which condition(frame)
        holds, and returns that frame; None if none did within `timeout`
        seconds. What was seen is kept as self.last_seen."""
        seen = self.reader().sightings(
            timeout, stop=lambda frame: frame is not None and condition(frame))
        self.last_seen = seen
        last = seen[-1].frame
        return last if last is not None and condition(last) else None

    def watch(self, seconds):
        """The screen read as often as it changes over `seconds` of wall time:
        a list of Sightings, one for each picture seen in turn."""
        self.last_seen = self.reader().sightings(seconds)
        return self.last_seen

    def watch_until(self, enough, timeout):
        """Watches the screen until enough(seen) is true of what was seen so
        far (asked about five times a second) or for `timeout` seconds;
        returns what was seen."""
        deadline = time.monotonic() + timeout
        seen = []
        while True:
            seen = joined(seen, self.reader().sightings(0.2))
            if enough(seen) or time.monotonic() >= deadline:
                self.last_seen = seen
                return seen

    def steady_frame(self, settle=0.4, timeout=10):
        """Waits until the same frame has stayed on screen for `settle` seconds; returns it."""
        current, since, steady = None, time.monotonic(), []

        def settled(frame):
            nonlocal current, since
            now = time.monotonic()
            if frame is None or frame != current:
                current, since = frame, now
            elif now - since >= settle:
                steady.append(frame)
                return True
            return False

        self.last_seen = self.reader().sightings(timeout, stop=settled, pause=0.005)
        return steady[0] if steady else None

    def seen_lately(self, count=40):
        """The last pictures seen by wait_for_frame(), watch() or steady_frame(), for a message."""
        return [(sighting.frame, round(sighting.shown_for, 3))
                for sighting in self.last_seen[-count:]]

    # Input.

    def xdotool(self, *args):
        self.run(["xdotool", *map(str, args)])

    def key(self, *names):
        """Types keys (X keysym names) with XTEST, into the window that has the focus."""
        self.xdotool("key", "--delay", "40", *names)

    def client_to_screen(self, x, y):
        """The screen pixel that shows client pixel (x, y)."""
        origin = self.x.origin(self.window)
        if origin is None:
            raise SessionError("the window is gone")
        return origin[0] + self.device(x), origin[1] + self.device(y)

    def move(self, x, y):
        """Moves the pointer to client pixel (x, y): in a scaled session, to the
        device pixel that holds its centre, which Qt maps back into it."""
        self.xdotool("mousemove", "--sync", *self.client_to_screen(x, y))

    def click(self, button=1):
        self.xdotool("click", button)

    def double_click(self, button=1):
        self.xdotool("click", "--repeat", 2, "--delay", 50, button)

    def send_close_request(self):
        self.x.send_close_request(self.window)

    # Stopping the program.

    # The function that runs the passes of the program's frame delay.
    FRAME_DELAY_LOOP = "forms::RunPasses(long)"

    def stop_in_frame_delay(self, tries=1000):
        """Stops the program (SIGSTOP) at a moment when it runs the loop of
        its frame delay, between two yields: input sent from now until
        SIGCONT then waits for the one yield that ends the delay. A program
        stopped inside a yield would take what arrives in two yields, the
        rest of that one and the next."""
        pid = self.proc.pid
        start, end = self._frame_delay_loop()
        for _ in range(tries):
            os.kill(pid, signal.SIGSTOP)
            if not poll(lambda: task_state(pid) in ("T", None), 5, 0.0002):
                raise SessionError("the program did not stop")
            try:
                pc = stopped_user_pc(pid)
            except PermissionError:
                return  # no look into the program here (ptrace_scope 2 or more): as it is
            if pc is not None and start <= pc < end:
                return
            os.kill(pid, signal.SIGCONT)
            time.sleep(0.0005)
        raise SessionError(f"the program was not found in its frame delay in {tries} stops")

    def _frame_delay_loop(self):
        """Where the frame delay's loop lies in the running program's memory."""
        if self._delay_loop is None:
            result = subprocess.run(["nm", "-C", "-S", "--defined-only", self.program],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            for line in result.stdout.splitlines():
                fields = line.split(maxsplit=3)
                if len(fields) == 4 and fields[3] == self.FRAME_DELAY_LOOP:
                    offset, size = int(fields[0], 16), int(fields[1], 16)
                    break
            else:
                raise SessionError(f"no {self.FRAME_DELAY_LOOP} in {self.program}: "
                                   + result.stderr.strip())
            base = load_address(self.proc.pid, self.program)
            self._delay_loop = (base + offset, base + offset + size)
        return self._delay_loop

    # The program's end.

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def wait_exit(self, timeout=10):
        """The program's exit status, or None if it is still running after `timeout` seconds."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None
