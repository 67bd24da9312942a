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

The modules, by concern:
  frames         the window's sizes and title; the frame set and matching
  sightings      Sightings, ring steps and accounts of them for messages
  xlib           Xlib through ctypes: XConnection, Shot
  screenfile     Xvfb's screen file: ScreenFile, FrameReader
  windowmanager  MappingWindowManager, a window manager of the test's own
  process        starting and ending processes, poll(), /proc
  session        Display, Session and the run's font cache
  testcase       SessionTestCase and main()
  errors         SessionError
"""

import sys
import types

from . import testcase
from .errors import SessionError
from .frames import (CLIENT_HEIGHT, CLIENT_WIDTH, FRAME_COUNT, FRAME_HEIGHT, FRAME_WIDTH,
                     PICTURE_X, PICTURE_Y, TITLE, VISIBLE_HEIGHT, VISIBLE_WIDTH, FrameSet, Match,
                     decode_rgb, mean_abs_diff)
from .process import end_process, poll, rss_kib, spawn
from .screenfile import FrameReader, ScreenFile
from .session import (FONT_CACHE_TIMEOUT, TOOLS, WINDOW_MANAGERS, Display, Session,
                      missing_tools, shared_font_cache)
from .sightings import (Sighting, Step, frames_only, joined, ring_step, ring_steps,
                        shortest_frame, steps_seen_whole, story, summary, timed_steps)
from .testcase import SessionTestCase, main
from .windowmanager import MappingWindowManager
from .xlib import Shot, XConnection, device_pixel

__all__ = [
    "CLIENT_HEIGHT", "CLIENT_WIDTH", "FONT_CACHE_TIMEOUT", "FRAMES", "FRAME_COUNT",
    "FRAME_HEIGHT", "FRAME_WIDTH", "PICTURE_X", "PICTURE_Y", "PROGRAM", "TITLE", "TOOLS",
    "VISIBLE_HEIGHT", "VISIBLE_WIDTH", "WINDOW_MANAGERS", "Display", "FrameReader", "FrameSet",
    "MappingWindowManager", "Match", "ScreenFile", "Session", "SessionError",
    "SessionTestCase", "Shot", "Sighting", "Step", "XConnection", "decode_rgb",
    "device_pixel", "end_process", "frames_only", "joined", "main", "mean_abs_diff",
    "missing_tools", "poll", "ring_step", "ring_steps", "rss_kib", "shared_font_cache",
    "shortest_frame", "spawn", "steps_seen_whole", "story", "summary", "timed_steps",
]


def _run_setting(name):
    return property(lambda package: getattr(testcase, name),
                    lambda package, value: setattr(testcase, name, value))


class _Package(types.ModuleType):
    # The program and the frames folder of the run are those of testcase.py,
    # where main() sets them and SessionTestCase reads them: xsession.PROGRAM
    # and xsession.FRAMES read and set them there, as a test script that
    # sets them itself (test_install) expects.
    PROGRAM = _run_setting("PROGRAM")
    FRAMES = _run_setting("FRAMES")


sys.modules[__name__].__class__ = _Package
