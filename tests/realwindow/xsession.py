"""Runs morvax in a real X session and looks at it as a person would.

A Session starts its own Xvfb on a free display, a window manager on it
(openbox, or icewm where asked for) and then the program; it finds the
program's window, reads the pictures on screen and tells which of the 24
frames is shown, types keys and moves and clicks the mouse with xdotool (real
XTEST input), sends the window manager's close request, and waits for the
program's exit status. Closing the session ends everything it started,
whatever state the program is in.

Python 3 standard library only; the X tools come from Debian's xvfb, openbox,
xdotool, imagemagick and x11-utils packages (and icewm, for sessions with it).
"""

import ctypes
import ctypes.util
import operator
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

FRAME_COUNT = 24
FRAME_WIDTH, FRAME_HEIGHT = 1024, 768
CLIENT_WIDTH, CLIENT_HEIGHT = 1018, 736
# Client pixel (PICTURE_X + x, PICTURE_Y + y) shows frame pixel (x, y).
PICTURE_X, PICTURE_Y = 2, 2
# The area of a frame that is on screen.
VISIBLE_WIDTH = CLIENT_WIDTH - 4
VISIBLE_HEIGHT = CLIENT_HEIGHT - PICTURE_Y
TITLE = ("Velmo   ZezuduveZeredIvorUvevov   VerozeravOvizeror (as MorvaxRotaryEngine)"
         "        Use: SpaceBar + - / * mouse , .      ESC to Quit")

TOOLS = ("Xvfb", "xdotool", "xprop", "xwininfo", "convert")
WINDOW_MANAGERS = ("openbox", "icewm")


def missing_tools(window_manager="openbox"):
    return [tool for tool in TOOLS + (window_manager,) if shutil.which(tool) is None]


def ring_step(before, after):
    """The shortest way round the ring from frame `before` to `after`: -11 to 12."""
    step = (after - before) % FRAME_COUNT
    return step - FRAME_COUNT if step > FRAME_COUNT // 2 else step


def frames_only(seen):
    """The frames of a watch() list, without the times and without pictures that were no frame."""
    return [frame for _, frame in seen if frame is not None]


def ring_steps(frames):
    """The ring steps between consecutive different frames of a list."""
    return [ring_step(a, b) for a, b in zip(frames, frames[1:]) if a != b]


def summary(pace):
    """A SessionTestCase.pace() result without its list of frames seen."""
    return {k: v for k, v in pace.items() if k != "seen"}


def rss_kib(pid):
    """Resident memory of a process in KiB (VmRSS), or None if it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def poll(condition, timeout, interval=0.02):
    """Calls condition() until it gives a true value, which is returned; None on timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


# --- Reference frames -------------------------------------------------------


class Match:
    """A frame found on screen: its index and how far the screen is from it."""

    def __init__(self, frame, distance, runner_up):
        self.frame = frame
        # Mean absolute differences per channel (0 to 255) where the engine
        # moves: to this frame, to the next nearest one; and over the whole
        # picture to this frame.
        self.distance = distance
        self.runner_up = runner_up
        self.whole = None

    def __repr__(self):
        return (f"Match(frame={self.frame}, distance={self.distance:.2f}, "
                f"runner_up={self.runner_up:.2f}, whole={self.whole:.2f})")


class FrameSet:
    """The 24 frames, decoded once, sampled on a grid over their visible area.

    A picture is matched against the grid points where the frames differ from
    one another (where the engine moves), and then checked against the whole
    grid, so that a picture that is no frame at all is recognised as such.
    """

    # Grid spacings in frame pixels: a fine grid to find where the engine
    # moves, a coarse one to check the whole picture.
    FINE_STEP = 5
    COARSE_STEP = 12
    MOVING_SAMPLES = 3000
    # Largest mean absolute difference (per channel, 0 to 255) at which a
    # picture still counts as a frame. The program and ImageMagick decode a
    # frame alike (difference 0 here); the same frame one pixel out of place
    # is about 4 away where the engine moves and 1.3 on the whole, and two
    # different frames differ far more than that.
    MOVING_BOUND = 3.0
    WHOLE_BOUND = 1.0

    _cache = {}

    @classmethod
    def load(cls, folder):
        folder = os.path.abspath(folder)
        if folder not in cls._cache:
            cls._cache[folder] = cls(folder)
        return cls._cache[folder]

    def __init__(self, folder):
        self.folder = folder
        self.paths = [os.path.join(folder, f"frame{i:02d}.jpg") for i in range(FRAME_COUNT)]
        pixels = [decode_rgb(path) for path in self.paths]

        fine = _grid(self.FINE_STEP)
        pick_fine = operator.itemgetter(*_frame_offsets(fine))
        fine_values = [pick_fine(frame) for frame in pixels]
        # The grid values that differ most from frame to frame.
        spread = [max(values) - min(values) for values in zip(*fine_values)]
        ranked = sorted(range(len(spread)), key=spread.__getitem__, reverse=True)
        moving = sorted(i for i in ranked[:self.MOVING_SAMPLES] if spread[i] > 0)
        if len(moving) < 100:
            raise ValueError(f"the frames in {folder} hardly differ from one another")
        # A moving value is (point, channel) = divmod(i, 3) on the fine grid.
        self.moving = [(fine[i // 3], i % 3) for i in moving]
        pick_moving = operator.itemgetter(*moving)
        self.moving_values = [pick_moving(values) for values in fine_values]

        self.coarse = _grid(self.COARSE_STEP)
        pick_coarse = operator.itemgetter(*_frame_offsets(self.coarse))
        self.coarse_values = [pick_coarse(frame) for frame in pixels]

        for a in range(FRAME_COUNT):
            for b in range(a + 1, FRAME_COUNT):
                d = mean_abs_diff(self.moving_values[a], self.moving_values[b])
                if d < 2 * self.MOVING_BOUND:
                    raise ValueError(f"frames {a} and {b} in {folder} look alike "
                                     f"(difference {d:.1f}); the screen cannot show which is which")
        self._screen_pickers = {}

    def _pickers(self, shot, left, top):
        key = (shot.bytes_per_line, shot.channel_bytes, left, top)
        if key not in self._screen_pickers:
            coarse = operator.itemgetter(*(shot.offset(left + x, top + y, c)
                                           for x, y in self.coarse for c in range(3)))
            moving = operator.itemgetter(*(shot.offset(left + x, top + y, c)
                                           for (x, y), c in self.moving))
            self._screen_pickers[key] = (coarse, moving)
        return self._screen_pickers[key]

    def nearest(self, shot):
        """The nearest frame to the client-area screenshot `shot`, how near it is or not."""
        coarse, moving = self._pickers(shot, PICTURE_X, PICTURE_Y)
        seen = moving(shot.data)
        distances = sorted((mean_abs_diff(seen, values), frame)
                           for frame, values in enumerate(self.moving_values))
        (best_distance, best), (runner_up, _) = distances[0], distances[1]
        match = Match(best, best_distance, runner_up)
        match.whole = mean_abs_diff(coarse(shot.data), self.coarse_values[best])
        return match

    def match(self, shot):
        """The nearest frame to the client-area screenshot `shot`, or None if it shows no frame."""
        if shot is None or shot.width < CLIENT_WIDTH or shot.height < CLIENT_HEIGHT:
            return None
        match = self.nearest(shot)
        if match.distance > self.MOVING_BOUND or match.whole > self.WHOLE_BOUND:
            return None
        return match

    def distance_at(self, shot, frame, left, top):
        """How far the screenshot is from `frame` drawn with its top-left pixel at client (left, top)."""
        coarse, _ = self._pickers(shot, left, top)
        return mean_abs_diff(coarse(shot.data), self.coarse_values[frame])


def _grid(step):
    """Grid points (x, y) over the visible area of a frame, every `step` pixels."""
    return [(x, y)
            for y in range(step // 2, VISIBLE_HEIGHT - 2, step)
            for x in range(step // 2, VISIBLE_WIDTH - 2, step)]


def _frame_offsets(points):
    return [(y * FRAME_WIDTH + x) * 3 + c for x, y in points for c in range(3)]


def mean_abs_diff(a, b):
    return sum(map(abs, map(operator.sub, a, b))) / len(a)


def decode_rgb(path):
    """The pixels of an image file as 8-bit RGB bytes, decoded by ImageMagick."""
    if not os.path.isfile(path):
        raise FileNotFoundError(path)
    result = subprocess.run(["convert", path, "-depth", "8", "rgb:-"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    expected = FRAME_WIDTH * FRAME_HEIGHT * 3
    if result.returncode != 0 or len(result.stdout) != expected:
        raise ValueError(f"cannot decode {path} as a {FRAME_WIDTH}x{FRAME_HEIGHT} picture: "
                         f"{result.stderr.decode(errors='replace').strip()}")
    return result.stdout


# --- Xlib through ctypes ----------------------------------------------------


class _XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
        ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
        ("blue_mask", ctypes.c_ulong),
    ]


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
        ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
        ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
        ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p),
    ]


class _XEvent(ctypes.Union):
    _fields_ = [("client", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_ZPIXMAP = 2
_LSB_FIRST = 0
_CLIENT_MESSAGE = 33
_IS_VIEWABLE = 2


def _load_xlib():
    name = ctypes.util.find_library("X11") or "libX11.so.6"
    lib = ctypes.CDLL(name)
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    lib.XGetImage.restype = ctypes.POINTER(_XImage)
    lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    lib.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.XTranslateCoordinates.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
        ctypes.POINTER(ctypes.c_ulong)]
    lib.XSetErrorHandler.restype = ctypes.c_void_p
    lib.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
    lib.XQueryTree.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
        ctypes.POINTER(ctypes.c_uint)]
    lib.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                               ctypes.POINTER(ctypes.c_char_p)]
    lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                         ctypes.POINTER(_XWindowAttributes)]
    lib.XFree.argtypes = [ctypes.c_void_p]
    return lib


_xlib = None
_x_errors = []


@_ERROR_HANDLER
def _on_x_error(display, event):
    # The default handler ends the whole process; a window that has just gone
    # away (the program ended) is an ordinary event here.
    _x_errors.append(event)
    return 0


def xlib():
    global _xlib
    if _xlib is None:
        _xlib = _load_xlib()
        _xlib.XSetErrorHandler(_on_x_error)
    return _xlib


class Shot:
    """Pixels of a screen area, as X gave them."""

    def __init__(self, width, height, bytes_per_line, channel_bytes, data):
        self.width = width
        self.height = height
        self.bytes_per_line = bytes_per_line
        self.channel_bytes = channel_bytes  # byte index in a pixel of red, green, blue
        self.data = data

    def offset(self, x, y, channel):
        return y * self.bytes_per_line + x * 4 + self.channel_bytes[channel]

    def pixel(self, x, y):
        base = y * self.bytes_per_line + x * 4
        return tuple(self.data[base + c] for c in self.channel_bytes)

    def row(self, y, x0=0, x1=None):
        return [self.pixel(x, y) for x in range(x0, self.width if x1 is None else x1)]

    def column(self, x, y0=0, y1=None):
        return [self.pixel(x, y) for y in range(y0, self.height if y1 is None else y1)]


def _channel_byte(mask):
    shift = (mask & -mask).bit_length() - 1
    if mask >> shift != 0xFF or shift % 8:
        raise RuntimeError(f"unexpected pixel layout, colour mask {mask:#x}")
    return shift // 8


class XConnection:
    """One Xlib connection to the session's display."""

    def __init__(self, display_name):
        self.lib = xlib()
        self.display = self.lib.XOpenDisplay(display_name.encode())
        if not self.display:
            raise ConnectionError(f"cannot open X display {display_name}")
        self.root = self.lib.XDefaultRootWindow(self.display)

    def close(self):
        if self.display:
            self.lib.XCloseDisplay(self.display)
            self.display = None

    def atom(self, name):
        return self.lib.XInternAtom(self.display, name.encode(), 0)

    def origin(self, window):
        """Root coordinates of the window's top-left client pixel, or None if it is gone."""
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        if not self.lib.XTranslateCoordinates(self.display, window, self.root, 0, 0,
                                              ctypes.byref(x), ctypes.byref(y),
                                              ctypes.byref(child)):
            return None
        return x.value, y.value

    def tree(self, window):
        """(parent, children bottom to top) of a window, or None if it is gone."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.lib.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(count)):
            return None
        try:
            return parent.value, [children[i] for i in range(count.value)]
        finally:
            if children:
                self.lib.XFree(children)

    def top_level(self, window):
        """The window's ancestor that is a child of the root (a window manager's
        frame, once the window is managed); the window itself if it is one."""
        while True:
            found = self.tree(window)
            if found is None or found[0] in (0, self.root):
                return window
            window = found[0]

    def name(self, window):
        """The window's WM_NAME as text; "" if it has none."""
        name = ctypes.c_char_p()
        if not self.lib.XFetchName(self.display, window, ctypes.byref(name)) or not name.value:
            return ""
        try:
            return name.value.decode(errors="replace")
        finally:
            self.lib.XFree(name)

    def viewable(self, window):
        """True if the window and all its ancestors are mapped."""
        attributes = _XWindowAttributes()
        if not self.lib.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
            return False
        return attributes.map_state == _IS_VIEWABLE

    def grab(self, x, y, width, height):
        """The pixels of a root-window area, as on screen; None if X refuses."""
        image = self.lib.XGetImage(self.display, self.root, x, y, width, height,
                                   0xFFFFFFFF, _ZPIXMAP)
        if not image:
            return None
        try:
            im = image.contents
            if im.bits_per_pixel != 32 or im.byte_order != _LSB_FIRST:
                raise RuntimeError(f"unexpected pixel layout: {im.bits_per_pixel} bits per "
                                   f"pixel, byte order {im.byte_order}")
            channels = (_channel_byte(im.red_mask), _channel_byte(im.green_mask),
                        _channel_byte(im.blue_mask))
            data = ctypes.string_at(im.data, im.bytes_per_line * im.height)
            return Shot(im.width, im.height, im.bytes_per_line, channels, data)
        finally:
            self.lib.XDestroyImage(image)

    def send_close_request(self, window):
        """What a window manager sends when the user closes a window: WM_DELETE_WINDOW."""
        event = _XEvent()
        event.client.type = _CLIENT_MESSAGE
        event.client.window = window
        event.client.message_type = self.atom("WM_PROTOCOLS")
        event.client.format = 32
        event.client.data[0] = self.atom("WM_DELETE_WINDOW")
        event.client.data[1] = 0  # CurrentTime
        if not self.lib.XSendEvent(self.display, window, 0, 0, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        self.lib.XSync(self.display, 0)


# --- The session ------------------------------------------------------------


class SessionError(RuntimeError):
    pass


def _die_with_parent():
    """Run in a child before exec: it gets SIGKILL if this test process dies first,
    so that even a test run that is killed leaves no X server or program behind."""
    try:
        libc = ctypes.CDLL(None)
        libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def spawn(command, **kwargs):
    return subprocess.Popen(command, stdin=subprocess.DEVNULL, start_new_session=True,
                            preexec_fn=_die_with_parent, **kwargs)


class Display:
    """Xvfb with a window manager on it (openbox unless told otherwise), and a
    scratch folder. Use as a context manager or call close()."""

    SCREEN = "1280x1024x24"

    def __init__(self, start_timeout=60, window_manager="openbox"):
        if window_manager not in WINDOW_MANAGERS:
            raise ValueError(f"unknown window manager {window_manager!r}")
        self.start_timeout = start_timeout
        self.window_manager = window_manager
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
                               f" (Debian packages xvfb {self.window_manager} xdotool x11-utils "
                               "imagemagick)")
        self.tmp = tempfile.mkdtemp(prefix="morvax-realwindow-")
        self._start_xvfb()
        self.env = self._environment()
        self.x = XConnection(self.display_name)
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
                self.xvfb = spawn(
                    ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.SCREEN,
                     "-nolisten", "tcp"],
                    pass_fds=(write_end,), stdout=log, stderr=log)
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
        env["DISPLAY"] = self.display_name
        env["QT_QPA_PLATFORM"] = "xcb"
        for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"):
            path = os.path.join(self.tmp, name.lower())
            os.makedirs(path, mode=0o700, exist_ok=True)
            env[name] = path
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


class Session(Display):
    """Xvfb + a window manager + the program. Use as a context manager or call close()."""

    def __init__(self, program, frames_folder, start_timeout=60, window_manager="openbox",
                 pointer=None):
        super().__init__(start_timeout, window_manager)
        self.program = os.path.abspath(program)
        self.frames = FrameSet.load(frames_folder)
        # Screen pixel where the pointer rests when the program starts; None
        # leaves it where the X server put it.
        self.pointer = pointer
        self.proc = None
        self.window = None

    def start(self):
        if not os.access(self.program, os.X_OK):
            raise SessionError(f"no program at {self.program}")
        super().start()
        if self.pointer is not None:
            self.xdotool("mousemove", "--sync", *self.pointer)
        self._start_program()
        self.window = self._find_window()

    def _start_program(self):
        stdout, stderr = self._log("program.out"), self._log("program.err")
        with stdout, stderr:
            self.proc = spawn([self.program], env=self.env, cwd=self.tmp,
                               stdout=stdout, stderr=stderr)

    def _find_window(self):
        def found():
            if self.proc.poll() is not None:
                raise SessionError(f"the program ended with status {self.proc.returncode} "
                                   f"before showing a window:\n" + self.log_text("program.err"))
            result = self.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid),
                               "--name", "^Velmo"], check=False)
            ids = result.stdout.split()
            if len(ids) == 1:
                return int(ids[0])
            return None

        window = poll(found, self.start_timeout, 0.05)
        if not window:
            raise SessionError("the program's window did not appear in time")
        return window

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

    # Looking at the screen.

    def shot(self):
        """The client area as on screen now; None if the window is gone."""
        origin = self.x.origin(self.window)
        if origin is None:
            return None
        return self.x.grab(origin[0], origin[1], CLIENT_WIDTH, CLIENT_HEIGHT)

    def match(self):
        return self.frames.match(self.shot())

    def frame(self):
        """The index of the frame on screen, or None if the screen shows no frame."""
        found = self.match()
        return None if found is None else found.frame

    def wait_for_frame(self, condition=lambda frame: True, timeout=10):
        """Polls the screen until it shows a frame for which condition(frame) holds."""
        def check():
            frame = self.frame()
            return frame is not None and condition(frame) and (frame,)

        found = poll(check, timeout, 0.01)
        return None if found is None else found[0]

    def watch(self, seconds):
        """The screen read as often as it can be over `seconds` of wall time:
        a list of (time, frame or None)."""
        seen = []
        start = time.monotonic()
        while True:
            now = time.monotonic()
            if now - start >= seconds:
                return seen
            seen.append((now - start, self.frame()))

    def steady_frame(self, settle=0.4, timeout=10):
        """Waits until the same frame has stayed on screen for `settle` seconds; returns it."""
        deadline = time.monotonic() + timeout
        current, since = None, time.monotonic()
        while time.monotonic() < deadline:
            frame = self.frame()
            now = time.monotonic()
            if frame is None or frame != current:
                current, since = frame, now
            elif now - since >= settle:
                return frame
            time.sleep(0.02)
        return None

    # Input.

    def xdotool(self, *args):
        self.run(["xdotool", *map(str, args)])

    def key(self, *names):
        """Types keys (X keysym names) with XTEST, into the window that has the focus."""
        self.xdotool("key", "--delay", "40", *names)

    def client_to_screen(self, x, y):
        origin = self.x.origin(self.window)
        if origin is None:
            raise SessionError("the window is gone")
        return origin[0] + x, origin[1] + y

    def move(self, x, y):
        """Moves the pointer to client pixel (x, y)."""
        self.xdotool("mousemove", "--sync", *self.client_to_screen(x, y))

    def click(self, button=1):
        self.xdotool("click", button)

    def double_click(self, button=1):
        self.xdotool("click", "--repeat", 2, "--delay", 50, button)

    def send_close_request(self):
        self.x.send_close_request(self.window)

    # The program's end.

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def wait_exit(self, timeout=10):
        """The program's exit status, or None if it is still running after `timeout` seconds."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None


def end_process(proc, grace=3):
    if proc is None or proc.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 10)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            pass
        try:
            proc.wait(wait)
            return
        except subprocess.TimeoutExpired:
            continue


# --- Test scripts -----------------------------------------------------------

PROGRAM = None
FRAMES = None


class SessionTestCase(unittest.TestCase):
    """A test case that gets a fresh session for each test, as self.session."""

    window_manager = "openbox"
    # Screen pixel where the pointer rests when the program starts (Session).
    pointer = None

    def start_session(self):
        session = Session(PROGRAM, FRAMES, window_manager=self.window_manager,
                          pointer=self.pointer)
        self.addCleanup(session.close)
        session.start()
        return session

    def setUp(self):
        self.session = self.start_session()
        first = self.session.wait_for_frame(timeout=20)
        if first is None:
            shot = self.session.shot()
            nearest = shot and self.session.frames.nearest(shot)
            self.fail("the window shows none of the frames in "
                      f"{self.session.frames.folder} (nearest: {nearest}; bounds "
                      f"{FrameSet.MOVING_BOUND} and {FrameSet.WHOLE_BOUND}); "
                      "is the program built from these frames?")

    def hold(self):
        """Holds the animation with space; returns the frame it holds on."""
        self.session.key("space")
        held = self.session.steady_frame()
        self.assertIsNotNone(held, "space did not hold the animation")
        return held

    def pace(self, seconds):
        """What is seen of a run over `seconds` of wall time."""
        seen = frames_only(self.session.watch(seconds))
        pairs = list(zip(seen, seen[1:]))
        return {
            "samples": len(seen),
            "changes": sum(1 for a, b in pairs if a != b),
            # Each change seen is at least this many frames on: a lower
            # bound of the frames run through, whatever the screen is read at.
            "frames on": sum((b - a) % FRAME_COUNT for a, b in pairs),
            "distinct": len(set(seen)),
            "seen": seen,
        }

    def open_other_window(self, geometry, text="another window"):
        """Opens a small window of another program (xmessage) at an X geometry
        such as "+1100+850"; returns its id. It closes with the test."""
        proc = spawn(["xmessage", "-geometry", geometry, text], env=self.session.env,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(end_process, proc)

        def found():
            result = self.session.run(["xdotool", "search", "--onlyvisible", "--classname",
                                       "^xmessage$"], check=False)
            ids = result.stdout.split()
            return int(ids[0]) if len(ids) == 1 else None

        window = poll(found, 20, 0.05)
        self.assertIsNotNone(window, "the other window did not appear")
        return window

    def assertSteps(self, held, step, action, context, timeout=10):
        """Calls action(); the frame on screen must then move `step` frames on
        from frame `held` and hold there. Returns the frame it holds on."""
        expected = (held + step) % FRAME_COUNT
        action()
        shown = self.session.wait_for_frame(lambda f: f != held, timeout)
        self.assertEqual(shown, expected, f"{context} from frame {held}")
        now = self.session.steady_frame(settle=0.3)
        self.assertEqual(now, expected, f"{context} from frame {held}: no hold after the step")
        return now

    def assertHolds(self, frame, seconds=1.0, context=""):
        seen = frames_only(self.session.watch(seconds))
        self.assertTrue(seen, f"no frame on screen {context}")
        self.assertEqual(set(seen), {frame}, f"does not hold {context}: {seen}")

    def assertExitsWithZero(self, action, timeout=10):
        status = self.session.wait_exit(timeout)
        self.assertIsNotNone(status, f"the program still runs {timeout} s after {action}")
        self.assertEqual(status, 0, f"exit status after {action}; stderr: "
                         + self.session.log_text("program.err"))


def main():
    """Runs the calling test script: python3 test_x.py PROGRAM FRAMES_FOLDER [unittest options]."""
    global PROGRAM, FRAMES
    if len(sys.argv) < 3:
        sys.exit(f"usage: {sys.argv[0]} PROGRAM FRAMES_FOLDER [unittest options]")
    PROGRAM, FRAMES = sys.argv[1], sys.argv[2]
    unittest.main(module="__main__", argv=[sys.argv[0]] + sys.argv[3:])
