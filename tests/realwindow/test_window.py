"""The morvax window under a real window manager: title, size, hints, picture, close.

Usage: python3 test_window.py PROGRAM FRAMES_FOLDER [unittest options]
"""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402
from xsession import CLIENT_HEIGHT, CLIENT_WIDTH, PICTURE_X, PICTURE_Y  # noqa: E402

# _MOTIF_WM_HINTS, of its own type: flags, functions, decorations, input mode,
# status. Flags 3: functions (1) and decorations (2) given. Functions 4: move
# only; no resize (2), minimise (8), maximise (16) or close (32). Decorations
# 10: border (2) and title (8); no window menu (16), minimise (32) or maximise
# (64) box.
MOTIF_HINTS = ("_MOTIF_WM_HINTS", [3, 4, 10, 0, 0])


class WindowTest(xsession.SessionTestCase):

    def test_title_is_the_exact_caption(self):
        self.assertEqual(len(xsession.TITLE), 131)
        for name, kinds in (("_NET_WM_NAME", {"UTF8_STRING"}),
                            ("WM_NAME", {"STRING", "UTF8_STRING", "COMPOUND_TEXT"})):
            with self.subTest(property=name):
                kind, title = self.session.text_property(name)
                self.assertIn(kind, kinds)
                self.assertEqual(title, xsession.TITLE)
                self.assertEqual(len(title), 131)

    def test_client_area_has_the_fixed_size(self):
        _, _, width, height = self.session.geometry()
        self.assertEqual((width, height), (CLIENT_WIDTH, CLIENT_HEIGHT))

        hints = self.session.xprop("WM_NORMAL_HINTS")

        def size(label):
            m = re.search(label + r" size: (\d+) by (\d+)", hints)
            self.assertIsNotNone(m, f"WM_NORMAL_HINTS has no {label} size:\n{hints}")
            return int(m.group(1)), int(m.group(2))

        self.assertEqual(size("minimum"), (CLIENT_WIDTH, CLIENT_HEIGHT))
        self.assertEqual(size("maximum"), (CLIENT_WIDTH, CLIENT_HEIGHT))

    def test_motif_hints_offer_no_close_minimise_maximise_or_menu(self):
        self.assertEqual(self.session.motif_hints(), MOTIF_HINTS)

    def test_motif_hints_come_back_when_replaced(self):
        # Hints written over by someone else, as Qt does whenever it sets the
        # window's flags, are written back.
        self.session.run(["xprop", "-id", str(self.session.window), "-f", "_MOTIF_WM_HINTS",
                          "32c", "-set", "_MOTIF_WM_HINTS", "1, 6, 0, 0, 0"])
        restored = xsession.poll(lambda: self.session.motif_hints() == MOTIF_HINTS, 5, 0.05)
        self.assertTrue(restored, f"hints now: {self.session.motif_hints()}")
        self.assertTrue(self.session.running())

    def test_resize_attempts_leave_the_size(self):
        for width, height in ((600, 400), (1200, 900), (CLIENT_WIDTH + 1, CLIENT_HEIGHT)):
            with self.subTest(requested=(width, height)):
                self.session.xdotool("windowsize", self.session.window, width, height)
                # The window manager answers the request in its own time; any
                # change would show within this wait.
                deadline = time.monotonic() + 1.0
                while time.monotonic() < deadline:
                    _, _, w, h = self.session.geometry()
                    self.assertEqual((w, h), (CLIENT_WIDTH, CLIENT_HEIGHT))
                    time.sleep(0.1)

    def test_picture_is_a_frame_inside_a_sunken_edge(self):
        frames = self.session.frames
        self.session.key("space")  # hold, so that the picture stays for a while
        frame = self.session.steady_frame()
        shot = self.session.shot()
        match = frames.match(shot)
        self.assertIsNotNone(match, f"the picture is none of the frames; nearest: "
                                    f"{frames.nearest(shot)}")
        self.assertEqual(match.frame, frame, "the picture does not hold")

        # The frame's top-left pixel is at client (2, 2), unscaled: the
        # picture fits there and clearly worse one pixel off in any direction.
        placed = frames.distance_at(shot, frame, PICTURE_X, PICTURE_Y)
        self.assertLessEqual(placed, frames.WHOLE_BOUND)
        for left, top in ((1, 2), (3, 2), (2, 1), (2, 3), (0, 0), (4, 4)):
            with self.subTest(frame_at=(left, top)):
                self.assertGreater(frames.distance_at(shot, frame, left, top),
                                   max(2 * placed, 0.25))

        # The edge: client columns 0-1 and 1016-1017 and rows 0-1, each line
        # of one grey along its length (corners left out), not picture.
        last_x, last_y = CLIENT_WIDTH - 1, CLIENT_HEIGHT - 1
        lines = {
            "column 0": (shot.column(0, 2, last_y), shot.column(PICTURE_X, 2, last_y)),
            "column 1": (shot.column(1, 2, last_y), shot.column(PICTURE_X, 2, last_y)),
            "row 0": (shot.row(0, 2, last_x - 1), shot.row(PICTURE_Y, 2, last_x - 1)),
            "row 1": (shot.row(1, 2, last_x - 1), shot.row(PICTURE_Y, 2, last_x - 1)),
            "column 1016": (shot.column(last_x - 1, 2, last_y),
                            shot.column(last_x - 2, 2, last_y)),
            "column 1017": (shot.column(last_x, 2, last_y), shot.column(last_x - 2, 2, last_y)),
        }
        grey = {}
        for name, (edge, picture) in lines.items():
            with self.subTest(edge=name):
                colours = set(edge)
                self.assertEqual(len(colours), 1, f"{name} is not one colour: {sorted(colours)[:8]}")
                (colour,) = colours
                self.assertEqual(len(set(colour)), 1, f"{name} is not grey: {colour}")
                grey[name] = colour[0]
                differs = sum(abs(a - b) for p, q in zip(edge, picture) for a, b in zip(p, q))
                self.assertGreater(differs / (3 * len(edge)), 16,
                                   f"{name} looks like the picture beside it")
        # Sunken: lit from the top left, so the top and left lines are darker
        # than the right ones.
        self.assertLess(max(grey["column 0"], grey["column 1"], grey["row 0"], grey["row 1"]),
                        min(grey["column 1016"], grey["column 1017"]), grey)
        self.assertEqual(grey["column 0"], grey["row 0"])
        self.assertEqual(grey["column 1"], grey["row 1"])

    def test_window_has_the_keyboard_focus_from_the_start(self):
        self.assertEqual(self.session.active_window(), self.session.window)

    def test_close_request_ends_with_status_zero(self):
        self.session.send_close_request()
        self.assertExitsWithZero("the close request")


class FirstFrameTest(unittest.TestCase):
    """The first picture on screen is frame 0. It stays up while the program
    fills its frame table and for one frame delay, about as long as a frame
    of the start run, so the screen is read from before the program starts
    until the window shows a frame, and on for a second of the run."""

    # Runs in which the test itself may be kept from reading the screen for
    # longer than a frame, just when frame 0 is up, before it gives up.
    RUNS = 5

    def test_first_frame_on_screen_is_frame_0(self):
        for _ in range(self.RUNS):
            session = xsession.Session(xsession.PROGRAM, xsession.FRAMES)
            self.addCleanup(session.close)
            session.start_display()
            seen = session.start_and_watch()
            session.close()
            first = next(i for i, sighting in enumerate(seen) if sighting.frame is not None)
            if seen[first].frame == 0:
                return
            # Another frame came first. Had frame 0 been up for as long as
            # the frames after it, could it have come and gone unread?
            frame_time = xsession.shortest_frame(seen[first:])
            self.assertIsNotNone(frame_time, f"the run hardly moves: {seen}")
            unseen = seen[first].first - seen[first - 1].last
            self.assertGreater(unseen, frame_time,
                               f"frame {seen[first].frame} came first, and the screen was "
                               f"never left unread for as long as a frame stays up "
                               f"({frame_time:.3f} s): {seen[:first + 3]}")
        self.fail(f"in {self.RUNS} runs the test was kept from reading the screen just "
                  "when the first frame came up")


if __name__ == "__main__":
    xsession.main()
