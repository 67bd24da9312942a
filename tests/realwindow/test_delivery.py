"""Input reaches morvax as the X server reported it: each pointer move once, in
order with the keys and clicks around it, and no move that the pointer never
made.

Input is queued the way a busy desktop queues it: the program is stopped
(SIGSTOP) while real X input (xdotool, XTEST) is sent, so that all of it waits
for the same frame; SIGCONT lets the program take it in one go.

Usage: python3 test_delivery.py PROGRAM FRAMES_FOLDER [unittest options]
"""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402
from xsession import CLIENT_HEIGHT, CLIENT_WIDTH, FRAME_COUNT, PICTURE_X, PICTURE_Y  # noqa: E402

# Where hand turning starts, in client pixels: the click that enters
# hand-turn mode, then a move to the row that the queued moves are judged by.
CLICK_AT = (500, 300)
BASE_ROW = 400

# Input queued for one frame in hand-turn mode, from held with the last move
# on BASE_ROW: a name, the input (("move", y) at x = 500, or ("key", keysym)),
# and the one ring step that the last step command gives.
QUEUED = (
    ("down then up", (("move", 600), ("move", 500)), -1),
    ("up then down", (("move", 200), ("move", 300)), +1),
    ("down twice", (("move", 500), ("move", 600)), +1),
    ("up, down, up", (("move", 300), ("move", 350), ("move", 320)), -1),
    ("sideways then up", (("move", BASE_ROW), ("move", 390)), -1),
    ("key then move", (("key", "minus"), ("move", 500)), +1),
    ("move then key", (("move", 500), ("key", "slash")), -1),
)


def on_inner_area(x, y):
    return (PICTURE_X <= x < CLIENT_WIDTH - PICTURE_X and PICTURE_Y <= y < CLIENT_HEIGHT)


class QueuedInputTest(xsession.SessionTestCase):

    def queue(self, inputs):
        """Sends the inputs while the program is stopped; they then wait for one frame."""
        session = self.session
        os.kill(session.proc.pid, signal.SIGSTOP)
        try:
            for kind, value in inputs:
                if kind == "move":
                    session.move(CLICK_AT[0], value)
                else:
                    session.key(value)
        finally:
            os.kill(session.proc.pid, signal.SIGCONT)

    def test_every_queued_input_is_handled_in_order(self):
        session = self.session
        self.hold()
        session.move(*CLICK_AT)
        session.click()
        # The first move in hand-turn mode steps once and holds.
        session.move(CLICK_AT[0], BASE_ROW)
        held = session.steady_frame()
        self.assertIsNotNone(held, "no hold in hand-turn mode")

        for name, inputs, step in QUEUED:
            with self.subTest(name):
                expected = (held + step) % FRAME_COUNT
                self.queue(inputs)
                shown = session.wait_for_frame(lambda f, before=held: f != before, 10)
                self.assertEqual(shown, expected, f"{name}, from frame {held}")
                now = session.steady_frame(settle=0.3)
                self.assertEqual(now, expected, f"{name}, from frame {held}: no hold after")
            # Back to the base row, which steps once more, for the next case.
            session.move(CLICK_AT[0], BASE_ROW)
            held = session.steady_frame(settle=0.3)
            self.assertIsNotNone(held, f"after {name}: no hold on the base row")


class ParkedPointerTest(xsession.SessionTestCase):
    # The middle of the screen: on the picture wherever the window manager
    # places the window, which opens under the resting pointer.
    POINTER = (640, 512)

    def test_click_without_motion_keeps_the_start_pace(self):
        session = self.session
        origin = session.x.origin(session.window)
        parked = (self.POINTER[0] - origin[0], self.POINTER[1] - origin[1])
        self.assertTrue(on_inner_area(*parked), f"the pointer is not on the picture: {parked}")

        start = self.pace(1.5)
        self.assertGreaterEqual(start["changes"], 5, f"the start run hardly moves: {start}")
        session.click()
        after = self.pace(1.5)
        summary = {k: v for k, v in after.items() if k != "seen"}
        self.assertLessEqual(after["frames on"], 3 * start["frames on"],
                             f"the click changed the pace: {summary}, at the start: "
                             f"{ {k: v for k, v in start.items() if k != 'seen'} }")

        # The click was taken: hand-turn mode is on, so the first move holds.
        session.move(parked[0], parked[1] + 20)
        held = session.steady_frame()
        self.assertIsNotNone(held, "the click did not enter hand-turn mode")
        self.assertHolds(held, context="after the first move in hand-turn mode")


class PointerFromOutsideTest(xsession.SessionTestCase):

    def test_pointer_moved_in_from_outside_sets_the_pace(self):
        session = self.session
        left, top, width, height = session.geometry()
        # Right of and below the window and its frame, then straight onto the
        # picture's top-left corner: the move lands where the pointer enters.
        session.xdotool("mousemove", "--sync", min(left + width + 40, 1279),
                        min(top + height + 40, 1023))
        start = self.pace(1.5)
        self.assertGreaterEqual(start["changes"], 5, f"the start run hardly moves: {start}")
        session.move(PICTURE_X + 1, PICTURE_Y + 1)
        fast = self.pace(1.5)
        summary = {k: v for k, v in fast.items() if k != "seen"}
        self.assertGreaterEqual(fast["frames on"], 5 * start["frames on"],
                                f"the move in did not set the pace: {summary}")


if __name__ == "__main__":
    xsession.main()
