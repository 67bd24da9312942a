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

import atexit
import collections
import ctypes
import ctypes.util
import fractions
import math
import mmap
import operator
import os
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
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

# Longest time for making the run's font cache (shared_font_cache()).
FONT_CACHE_TIMEOUT = 120

TOOLS = ("Xvfb", "xdotool", "xprop", "xwininfo", "convert")
WINDOW_MANAGERS = ("openbox", "icewm")


def missing_tools(window_manager="openbox"):
    tools = TOOLS + ((window_manager,) if window_manager else ())
    return [tool for tool in tools if shutil.which(tool) is None]


def ring_step(before, after):
    """The shortest way round the ring from frame `before` to `after`: -11 to 12."""
    step = (after - before) % FRAME_COUNT
    return step - FRAME_COUNT if step > FRAME_COUNT // 2 else step


class Sighting(collections.namedtuple("Sighting", "frame first last")):
    """One picture seen without a change from one read of the screen to a
    later one: a frame index, or None for a picture that is no frame. It was
    on screen at some moment of its first read, which ended at time `first`,
    and at some moment of its last read, which began at time `last`
    (time.monotonic() seconds)."""

    @property
    def shown_for(self):
        """How long the picture was at least on screen."""
        return max(0.0, self.last - self.first)


Step = collections.namedtuple("Step", "before after step unseen")
Step.__doc__ = """A change between two frames seen one after the other: the ring
step from `before` to `after`, and `unseen`, the longest time between the
two reads in which another picture could have come and gone unseen."""


def frames_only(seen):
    """The frames of a watch() list, without the times and without pictures that were no frame."""
    return [sighting.frame for sighting in seen if sighting.frame is not None]


def joined(seen, more):
    """Two watch() lists, the second from after the first, as one."""
    if seen and more and seen[-1].frame == more[0].frame:
        return seen[:-1] + [seen[-1]._replace(last=more[0].last)] + more[1:]
    return seen + more


def story(seen, count=60):
    """The first `count` pictures of a watch() list for a message: each
    frame (or None) with the milliseconds from the first read to when it was
    first seen."""
    if not seen:
        return "nothing seen"
    t0 = seen[0].first
    return " ".join(f"{sighting.frame}@{round(1000 * (sighting.first - t0))}"
                    for sighting in seen[:count]) + (" ..." if len(seen) > count else "")


def timed_steps(seen):
    """The changes between the frames of a watch() list (pictures that are no
    frame left out), each with the time in which the screen went unread."""
    shown = [sighting for sighting in seen if sighting.frame is not None]
    return [Step(a.frame, b.frame, ring_step(a.frame, b.frame), b.first - a.last)
            for a, b in zip(shown, shown[1:]) if a.frame != b.frame]


def shortest_frame(seen):
    """How long a frame of the run in a watch() list stays on screen at
    least, as far as the reads tell: half the median time for which the
    frames inside the run (neither the first nor the last) were seen. None
    with fewer than three such frames."""
    inner = [sighting.shown_for for sighting in seen[1:-1] if sighting.frame is not None]
    if len(inner) < 3:
        return None
    return statistics.median(inner) / 2


def steps_seen_whole(seen):
    """The steps of a watch() list that the program made in one go: those
    between two reads so close together that no frame of the run could have
    been up in between unseen. Where the reads lie further apart (the test
    itself got no processor time for a while), a step of several frames may
    be frames that the screen showed and the test missed, and it is left
    out. None when the run tells no frame time (too few frames seen)."""
    frame_time = shortest_frame(seen)
    if frame_time is None:
        return None
    return [step for step in timed_steps(seen) if step.unseen < frame_time]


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


def device_pixel(v, scale):
    """The device pixel (row or column) that holds the centre of logical pixel
    v at a device pixel ratio `scale` (a Fraction): where Qt, drawing at that
    ratio, shows the logical pixel, and which Qt maps back into it."""
    return math.floor((v + fractions.Fraction(1, 2)) * scale)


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
    # different frames differ far more than that. Drawn at a device pixel
    # ratio (QT_SCALE_FACTOR 1.5 or 2), each device pixel shows the frame
    # pixel that holds its centre (Qt scales the picture by nearest
    # neighbour), so the device pixel sampled for each frame pixel shows it
    # exactly: difference 0 again.
    MOVING_BOUND = 3.0
    WHOLE_BOUND = 1.0
    # Moving values that make up the key of a picture (FrameReader).
    KEY_SAMPLES = 64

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
        # A few of the moving values, spread over the picture, that tell the
        # frames apart: a picture seen before is known again by these alone.
        spacing = max(1, len(self.moving) // self.KEY_SAMPLES)
        self.key_indices = list(range(0, len(self.moving), spacing))[:self.KEY_SAMPLES]
        self._key_of = operator.itemgetter(*self.key_indices)
        keys = {self._key_of(values) for values in self.moving_values}
        if len(keys) != FRAME_COUNT:
            raise ValueError(f"the frames in {folder} do not differ where they are told apart")
        self._screen_offsets = {}
        self._screen_pickers = {}

    @staticmethod
    def _layout(shot, left, top):
        return (shot.bytes_per_line, shot.channel_bytes, shot.scale, left, top)

    def _pickers(self, shot, left, top):
        """Pickers of the coarse-grid and moving values out of the shot's data,
        for a frame drawn with its top-left pixel at client pixel (left, top)."""
        layout = self._layout(shot, left, top)
        key = layout + (shot.base,)
        if key not in self._screen_pickers:
            if layout not in self._screen_offsets:
                # Byte offsets from the shot's top-left pixel, worked out once
                # for all shots of a layout (with exact fractions: slow).
                device = shot.device

                def offset(x, y, c):
                    return (device(top + y) * shot.bytes_per_line + device(left + x) * 4
                            + shot.channel_bytes[c])

                self._screen_offsets[layout] = (
                    [offset(x, y, c) for x, y in self.coarse for c in range(3)],
                    [offset(x, y, c) for (x, y), c in self.moving])
            self._screen_pickers[key] = tuple(
                operator.itemgetter(*(shot.base + o for o in offsets))
                for offsets in self._screen_offsets[layout])
        return self._screen_pickers[key]

    def key_picker(self, shot):
        """A picker of the key values out of the shot's data (see key())."""
        _, moving = self._pickers(shot, PICTURE_X, PICTURE_Y)
        offsets = self._screen_offsets[self._layout(shot, PICTURE_X, PICTURE_Y)][1]
        return operator.itemgetter(*(shot.base + offsets[i] for i in self.key_indices))

    def key(self, samples):
        """The key of a picture given by samples(): the values that key_picker() picks."""
        return self._key_of(samples[1])

    def samples(self, shot):
        """What of the client-area screenshot `shot` is compared with the frames:
        (values on the coarse grid, moving values). Small; kept where a picture
        is to be matched later."""
        coarse, moving = self._pickers(shot, PICTURE_X, PICTURE_Y)
        return coarse(shot.data), moving(shot.data)

    def nearest_samples(self, samples):
        """The nearest frame to a picture given by samples(), how near it is or not."""
        coarse, moving = samples
        distances = sorted((mean_abs_diff(moving, values), frame)
                           for frame, values in enumerate(self.moving_values))
        (best_distance, best), (runner_up, _) = distances[0], distances[1]
        match = Match(best, best_distance, runner_up)
        match.whole = mean_abs_diff(coarse, self.coarse_values[best])
        return match

    def match_samples(self, samples):
        """The nearest frame to a picture given by samples(), or None if it shows no frame."""
        match = self.nearest_samples(samples)
        if match.distance > self.MOVING_BOUND or match.whole > self.WHOLE_BOUND:
            return None
        return match

    def nearest(self, shot):
        """The nearest frame to the client-area screenshot `shot`, how near it is or not."""
        return self.nearest_samples(self.samples(shot))

    def match(self, shot):
        """The nearest frame to the client-area screenshot `shot`, or None if it shows no frame."""
        if (shot is None or shot.width <= shot.device(CLIENT_WIDTH - 1)
                or shot.height <= shot.device(CLIENT_HEIGHT - 1)):
            return None
        return self.match_samples(self.samples(shot))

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


class _XMapRequestEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("parent", ctypes.c_ulong), ("window", ctypes.c_ulong),
    ]


class _XConfigureRequestEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("parent", ctypes.c_ulong), ("window", ctypes.c_ulong),
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
        ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("above", ctypes.c_ulong),
        ("detail", ctypes.c_int), ("value_mask", ctypes.c_ulong),
    ]


class _XWindowChanges(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
        ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("sibling", ctypes.c_ulong),
        ("stack_mode", ctypes.c_int),
    ]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", _XClientMessageEvent),
                ("map_request", _XMapRequestEvent),
                ("configure_request", _XConfigureRequestEvent), ("pad", ctypes.c_long * 24)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_ZPIXMAP = 2
_LSB_FIRST = 0
_CLIENT_MESSAGE = 33
_IS_VIEWABLE = 2


def _load_xlib():
    name = ctypes.util.find_library("X11") or "libX11.so.6"
    lib = ctypes.CDLL(name)
    # Before any other call: connections may be used from more than one thread
    # (each connection by one thread at a time).
    lib.XInitThreads()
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
    lib.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_int)]
    lib.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
        ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    lib.XGetAtomName.restype = ctypes.c_void_p
    lib.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    # For a window manager of the test's own.
    lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    lib.XPending.argtypes = [ctypes.c_void_p]
    lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
    lib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    lib.XConfigureWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint,
                                     ctypes.POINTER(_XWindowChanges)]
    lib.XConnectionNumber.argtypes = [ctypes.c_void_p]
    lib.XFlush.argtypes = [ctypes.c_void_p]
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
    """Pixels of a screen area, as X gave them: 32 bits a pixel, `bytes_per_line`
    bytes a row, the area's top-left pixel at byte `base` of `data`.

    A shot of a client area drawn at a device pixel ratio `scale` (the
    program's QT_SCALE_FACTOR) holds device pixels; client pixel v (in Qt's
    logical pixels) shows as the device pixel device(v), the one that holds
    the client pixel's centre.
    """

    def __init__(self, width, height, bytes_per_line, channel_bytes, data, base=0, scale=1):
        self.width = width
        self.height = height
        self.bytes_per_line = bytes_per_line
        self.channel_bytes = channel_bytes  # byte index in a pixel of red, green, blue
        self.data = data
        self.base = base
        self.scale = fractions.Fraction(scale)

    def device(self, v):
        """The device pixel (row or column) that shows client pixel v."""
        return device_pixel(v, self.scale)

    def offset(self, x, y, channel):
        return self.base + y * self.bytes_per_line + x * 4 + self.channel_bytes[channel]

    def pixel(self, x, y):
        base = self.base + y * self.bytes_per_line + x * 4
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

    def focus(self):
        """The window that has the input focus (0 for none, 1 for PointerRoot)."""
        window, revert = ctypes.c_ulong(), ctypes.c_int()
        self.lib.XGetInputFocus(self.display, ctypes.byref(window), ctypes.byref(revert))
        return window.value

    def has_focus(self, window):
        """True if key presses go to `window`: it, or a window inside it, has the input focus."""
        focused = self.focus()
        while focused not in (0, 1, self.root):
            if focused == window:
                return True
            found = self.tree(focused)
            if found is None:
                return False
            focused = found[0]
        return False

    def atom_name(self, atom):
        name = self.lib.XGetAtomName(self.display, atom)
        if not name:
            return None
        try:
            return ctypes.string_at(name).decode()
        finally:
            self.lib.XFree(name)

    def property32(self, window, name, length=64):
        """(type name, values) of a 32-bit property of the window; None if it has none."""
        kind, size = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = self.lib.XGetWindowProperty(
            self.display, window, self.atom(name), 0, length, 0, 0,  # AnyPropertyType
            ctypes.byref(kind), ctypes.byref(size), ctypes.byref(count), ctypes.byref(after),
            ctypes.byref(data))
        try:
            if status != 0 or kind.value == 0:
                return None
            if size.value != 32:
                return self.atom_name(kind.value), None
            # Xlib hands 32-bit values out as longs.
            values = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))
            return self.atom_name(kind.value), [values[i] & 0xFFFFFFFF
                                                for i in range(count.value)]
        finally:
            if data:
                self.lib.XFree(data)

    def find_viewable(self, name_prefix, depth=3):
        """A viewable window whose name begins with `name_prefix`, among the
        root's children and their own down to `depth` levels; None if there is none."""
        level = [self.root]
        for _ in range(depth):
            below = []
            for window in level:
                found = self.tree(window)
                if found:
                    below += found[1]
            for window in below:
                if self.name(window).startswith(name_prefix) and self.viewable(window):
                    return window
            level = below
        return None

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


class ScreenFile:
    """The screen as Xvfb keeps it in a file of its -fbdir folder (XWD format),
    mapped into memory: what the file holds is on screen at that moment, and
    reading it asks nothing of the X server."""

    # XWDFileHeader: 25 32-bit values, most significant byte first.
    _FIELDS = ("header_size", "file_version", "pixmap_format", "pixmap_depth",
               "pixmap_width", "pixmap_height", "xoffset", "byte_order", "bitmap_unit",
               "bitmap_bit_order", "bitmap_pad", "bits_per_pixel", "bytes_per_line",
               "visual_class", "red_mask", "green_mask", "blue_mask", "bits_per_rgb",
               "colormap_entries", "ncolors", "window_width", "window_height", "window_x",
               "window_y", "window_bdrwidth")
    _COLOR_SIZE = 12  # XWDColor: pixel, red, green, blue, flags, pad

    def __init__(self, path):
        with open(path, "rb") as f:
            self.map = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
        header = dict(zip(self._FIELDS, struct.unpack(">25I", self.map[:100])))
        if header["file_version"] != 7 or header["pixmap_format"] != _ZPIXMAP:
            raise SessionError(f"{path} is no XWD screen file: {header}")
        if header["bits_per_pixel"] != 32 or header["byte_order"] != _LSB_FIRST:
            raise SessionError(f"unexpected pixel layout in {path}: {header}")
        self.width, self.height = header["pixmap_width"], header["pixmap_height"]
        self.bytes_per_line = header["bytes_per_line"]
        self.channel_bytes = tuple(_channel_byte(header[mask])
                                   for mask in ("red_mask", "green_mask", "blue_mask"))
        self.start = header["header_size"] + header["ncolors"] * self._COLOR_SIZE
        self.end = self.start + self.bytes_per_line * self.height
        if len(self.map) < self.end:
            raise SessionError(f"{path} is shorter than its screen: {header}")

    def close(self):
        self.map.close()

    def copy(self):
        """All the pixels of the screen as they are now (not all at one instant:
        a picture being drawn may show half drawn)."""
        return self.map[self.start:self.end]

    def shot(self, x, y, width, height, data=None, scale=1):
        """The screen area of width x height pixels from (x, y), out of
        `data` (from copy()) or, without it, as on screen while it is read."""
        return Shot(width, height, self.bytes_per_line, self.channel_bytes,
                    self.map if data is None else data,
                    base=(self.start if data is None else 0) + y * self.bytes_per_line + x * 4,
                    scale=scale)


class FrameReader:
    """Tells which frame a window's client area shows, read straight off the
    screen file: a read picks a few dozen values (the frames' key) and asks
    nothing of the X server, so it takes some microseconds and the screen can
    be read far more often than the program shows a frame. A picture whose
    key is new is compared with the frames in full; a frame's key, once
    found, stands for that frame."""

    _UNKNOWN = object()

    def __init__(self, frames, screen, origin, size, scale):
        self.frames = frames
        self.origin = origin
        self.live = screen.shot(*origin, *size, scale=scale)
        self._key = frames.key_picker(self.live)
        self._known = {}

    def read(self):
        """One read of the screen: (frame or None, start, end), with the
        time.monotonic() at which the read began and ended."""
        start = time.monotonic()
        frame = self._known.get(self._key(self.live.data), self._UNKNOWN)
        if frame is self._UNKNOWN:
            samples = self.frames.samples(self.live)
            match = self.frames.match_samples(samples)
            frame = None if match is None else match.frame
            if match is not None:
                # Keyed by what the full comparison itself read.
                self._known[self.frames.key(samples)] = frame
        return frame, start, time.monotonic()

    def sightings(self, seconds=None, stop=None, pause=0.001):
        """Reads the screen every `pause` seconds, for `seconds` or until
        stop(frame) is true for a frame read, and returns what was seen as a
        list of Sightings. With both, the list ends at whichever comes first;
        stop() true for no frame read within `seconds` leaves the last
        Sighting's frame failing it."""
        deadline = None if seconds is None else time.monotonic() + seconds
        seen = []
        while True:
            frame, start, end = self.read()
            if seen and seen[-1][0] == frame:
                seen[-1][2] = start
            else:
                seen.append([frame, end, start])
            if stop is not None and stop(frame):
                break
            if deadline is not None and end >= deadline:
                break
            time.sleep(pause)
        return [Sighting(*sighting) for sighting in seen]


class MappingWindowManager(threading.Thread):
    """The least a window manager does, on a thread of its own: it takes over
    the mapping of top-level windows (SubstructureRedirect on the root) and on
    each map request reads what a window manager reads when a window is
    first mapped (its name and Motif hints) before it maps the window; other
    requests pass unchanged. No frames, no focus. Start it before the
    program; stop() it before the display closes."""

    MapRequest = collections.namedtuple("MapRequest", "window name motif_hints")

    _SUBSTRUCTURE_REDIRECT_MASK = 1 << 20
    _MAP_REQUEST = 20
    _CONFIGURE_REQUEST = 23

    def __init__(self, display_name):
        super().__init__(daemon=True)
        self.x = XConnection(display_name)
        self.map_requests = []
        self._stopping = threading.Event()
        errors = len(_x_errors)
        self.x.lib.XSelectInput(self.x.display, self.x.root, self._SUBSTRUCTURE_REDIRECT_MASK)
        self.x.lib.XSync(self.x.display, 0)
        if len(_x_errors) != errors:
            self.x.close()
            raise SessionError("another window manager runs on the display")

    def run(self):
        lib, display = self.x.lib, self.x.display
        connection = lib.XConnectionNumber(display)
        event = _XEvent()
        while not self._stopping.is_set():
            if not lib.XPending(display):
                select.select([connection], [], [], 0.05)
                continue
            lib.XNextEvent(display, ctypes.byref(event))
            if event.type == self._MAP_REQUEST:
                window = event.map_request.window
                self.map_requests.append(self.MapRequest(
                    window, self.x.name(window), self.x.property32(window, "_MOTIF_WM_HINTS")))
                lib.XMapWindow(display, window)
            elif event.type == self._CONFIGURE_REQUEST:
                request = event.configure_request
                changes = _XWindowChanges(request.x, request.y, request.width, request.height,
                                          request.border_width, request.above, request.detail)
                lib.XConfigureWindow(display, request.window, request.value_mask,
                                     ctypes.byref(changes))
            lib.XFlush(display)

    def stop(self):
        self._stopping.set()
        if self.is_alive():
            self.join(10)
        self.x.close()


# --- The session ------------------------------------------------------------


class SessionError(RuntimeError):
    pass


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
            if not poll(lambda: _task_state(pid) in ("T", None), 5, 0.0002):
                raise SessionError("the program did not stop")
            try:
                pc = _stopped_user_pc(pid)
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
            base = _load_address(self.proc.pid, self.program)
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


def _task_state(pid):
    """The state letter of a process's main thread (R, S, T ...); None if it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def _stopped_user_pc(pid):
    """Where a stopped process's main thread is in its own code; None if it
    stopped inside a system call."""
    with open(f"/proc/{pid}/syscall") as f:
        fields = f.read().split()
    # "-1 SP PC" outside a system call; "NR ARGS... SP PC" inside one.
    return int(fields[-1], 16) if fields and fields[0] == "-1" else None


def _load_address(pid, path):
    """The address at which a process has mapped the start of the executable `path`."""
    real = os.path.realpath(path)
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 6 and fields[5] == real and int(fields[2], 16) == 0:
                return int(fields[0].split("-")[0], 16)
    raise SessionError(f"{real} is not mapped in process {pid}")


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
    # Variables for the program's environment only (Session).
    program_env = {}
    # The program's QT_SCALE_FACTOR; None leaves it unscaled (Session).
    scale = None
    # Command line arguments for the program (Session).
    program_args = ()

    def start_session(self, focus=True):
        """A new session, closed with the test. With `focus`, returns only once
        the window manager has given the window the keyboard focus, so that
        keys typed from then on reach the program."""
        session = Session(PROGRAM, FRAMES, window_manager=self.window_manager,
                          pointer=self.pointer, program_env=self.program_env,
                          scale=self.scale, program_args=self.program_args)
        self.addCleanup(session.close)
        session.start()
        if focus and session.window_manager is not None:
            self.assertTrue(poll(session.has_focus, 20, 0.01),
                            f"the window manager did not give the window the focus "
                            f"(focus on {session.x.focus():#x}, window {session.window:#x})")
        return session

    def setUp(self):
        self.session = self.start_session()
        self.wait_until_playing(self.session)

    def wait_until_playing(self, session):
        """Waits until the program's main loop runs, and so takes input: until
        the window shows a frame other than frame 0. Frame 0 is up first, while
        the program fills its frame table, and a key or pointer move taken then
        is overwritten as the main loop starts."""
        first = session.wait_for_frame(timeout=20)
        if first is None:
            shot = session.shot()
            nearest = shot and session.frames.nearest(shot)
            self.fail("the window shows none of the frames in "
                      f"{session.frames.folder} (nearest: {nearest}; bounds "
                      f"{FrameSet.MOVING_BOUND} and {FrameSet.WHOLE_BOUND}); "
                      "is the program built from these frames?")
        self.assertIsNotNone(session.wait_for_frame(lambda frame: frame != 0, timeout=20),
                             "the animation does not start: frame 0 stays on screen")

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
            # Changes from one frame to another seen: as many as the frames
            # shown where the screen is read more often than they change.
            "changes": sum(1 for a, b in pairs if a != b),
            # Each change seen is at least this many frames on: a lower
            # bound of the frames run through, whatever the screen is read at.
            "frames on": sum((b - a) % FRAME_COUNT for a, b in pairs),
            "distinct": len(set(seen)),
            "seen": seen,
        }

    def watch_run(self, seconds, whole_steps=5, timeout=15):
        """Watches a run for `seconds`, and on until at least `whole_steps` of
        its steps were seen whole (steps_seen_whole()) or for `timeout`
        seconds in all; returns what was seen."""
        start = time.monotonic()

        def enough(seen):
            whole = steps_seen_whole(seen)
            return (time.monotonic() - start >= seconds and whole is not None
                    and len(whole) >= whole_steps)

        return self.session.watch_until(enough, timeout)

    def assertOneFrameAtATime(self, seen, direction, context, whole_steps=5):
        """The run in `seen` goes `direction` (+1 or -1) round the ring, and
        each of its steps that the screen was read often enough to see whole
        is one frame: a step of several frames is no frame skipped by the
        program only where the test had left the screen unread for longer
        than a frame stays up."""
        whole = steps_seen_whole(seen)
        self.assertIsNotNone(whole, f"hardly moves {context}: {story(seen)}")
        self.assertGreaterEqual(len(whole), whole_steps,
                                f"too few steps seen whole {context}: {story(seen)}")
        self.assertEqual([step for step in whole if step.step != direction], [],
                         f"not one frame at a time {context}: {story(seen)}")
        # Where the screen went unread for long, the frames run through can
        # come round the ring and look like a step the other way.
        frame_time = shortest_frame(seen)
        backwards = [step for step in timed_steps(seen)
                     if step.step * direction < 1 and step.unseen < 8 * frame_time]
        self.assertEqual(backwards, [], f"not one way ({direction:+d}) {context}: {story(seen)}")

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
