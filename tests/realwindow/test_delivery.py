"""Input reaches morvax as the X server reported it: each pointer move once, in
order with the keys and clicks around it, and no move that the pointer never
made.

Input is queued the way a busy desktop queues it: the program is stopped
(SIGSTOP) in its frame delay while real X input (xdotool, XTEST) is sent, so
that all of it waits for the same frame; SIGCONT lets the program take it in
one go, in the yield that ends the delay.

Usage: python3 test_delivery.py PROGRAM FRAMES_FOLDER [unittest options]
"""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402
from xsession import (CLIENT_HEIGHT, CLIENT_WIDTH, FRAME_COUNT, PICTURE_X, PICTURE_Y,  # noqa: E402
                      summary)

# Where the click that enters hand-turn mode is made, in client pixels.
CLICK_AT = (500, 300)

# Input queued for one frame in hand-turn mode, from held with the last move
# at BASE: a name, the input (("move", client pixel) or ("key", keysym)), and
# the one ring step that the last step command gives. Each case steps the
# other way, or more than once, if only the last move were taken, or the
# input were taken out of order.
BASE = (500, 400)
QUEUED = (
    ("down then up", (("move", (500, 600)), ("move", (500, 500))), -1),
    ("up then down", (("move", (500, 200)), ("move", (500, 300))), +1),
    ("down twice", (("move", (500, 500)), ("move", (500, 600))), +1),
    ("down, up, down, up", (("move", (500, 600)), ("move", (500, 300)),
                            ("move", (500, 500)), ("move", (500, 450))), -1),
    ("up then sideways", (("move", (500, 300)), ("move", (560, 300))), +1),
    ("key then move", (("key", "minus"), ("move", (500, 500))), +1),
    ("move then key", (("move", (500, 500)), ("key", "slash")), -1),
    ("two keys", (("key", "slash"), ("key", "period")), +1),
)


def on_inner_area(x, y):
    return (PICTURE_X <= x < CLIENT_WIDTH - PICTURE_X and PICTURE_Y <= y < CLIENT_HEIGHT)


class QueuedInputTest(xsession.SessionTestCase):

    def queue(self, inputs):
        """Sends the inputs while the program is stopped in its frame delay;
        they then wait for one frame."""
        session = self.session
        session.stop_in_frame_delay()
        try:
            for kind, value in inputs:
                if kind == "move":
                    session.move(*value)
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
        session.move(*BASE)
        held = session.steady_frame()
        self.assertIsNotNone(held, "no hold in hand-turn mode")

        for name, inputs, step in QUEUED:
            with self.subTest(name):
                self.assertSteps(held, step, lambda i=inputs: self.queue(i), name)
            # Back to the base, which steps once more, for the next case.
            session.move(*BASE)
            held = session.steady_frame(settle=0.3)
            self.assertIsNotNone(held, f"after {name}: no hold at the base")


class ParkedPointerTest(xsession.SessionTestCase):
    # The middle of the screen: on the picture wherever the window manager
    # places the window, which opens under the resting pointer.
    pointer = (640, 512)

    def test_click_without_motion_keeps_the_start_pace(self):
        session = self.session
        origin = session.x.origin(session.window)
        parked = (self.pointer[0] - origin[0], self.pointer[1] - origin[1])
        self.assertTrue(on_inner_area(*parked), f"the pointer is not on the picture: {parked}")

        start = self.pace(1.5)
        self.assertGreaterEqual(start["changes"], 5, f"the start run hardly moves: {start}")
        session.click()
        after = self.pace(1.5)
        self.assertLessEqual(after["frames on"], 3 * start["frames on"],
                             f"the click changed the pace: {summary(after)}, "
                             f"at the start: {summary(start)}")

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
        self.assertGreaterEqual(fast["frames on"], 5 * start["frames on"],
                                f"the move in did not set the pace: {summary(fast)}")


class InactiveWindowTest(xsession.SessionTestCase):

    def activate_another_window(self):
        """Opens a small window away from the program's and gives it the focus."""
        session = self.session
        left, top, width, height = session.geometry()
        window = self.open_other_window(f"+{min(left + width + 20, 1100)}"
                                        f"+{min(top + height + 20, 940)}")
        session.xdotool("windowactivate", "--sync", window)
        self.assertIsNotNone(xsession.poll(lambda: session.active_window() == window, 5),
                             "the other window did not take the focus")
        return window

    def test_moves_and_a_click_reach_the_inactive_window(self):
        session = self.session
        other = self.activate_another_window()
        start = self.pace(1.5)
        self.assertGreaterEqual(start["changes"], 5, f"the start run hardly moves: {start}")

        # The pointer over the picture sets the pace although the window is
        # not active.
        session.move(PICTURE_X + 1, PICTURE_Y + 1)
        self.assertEqual(session.active_window(), other, "the move activated the window")
        fast = self.pace(1.5)
        self.assertGreaterEqual(fast["frames on"], 5 * start["frames on"],
                                "a move over the inactive window did not set the pace: "
                                f"{summary(fast)}")

        # The click that activates the window is one click: hand-turn mode is
        # on, so the first move holds and the next one down steps forwards.
        session.move(*CLICK_AT)
        session.click()
        self.assertIsNotNone(
            xsession.poll(lambda: session.active_window() == session.window
                          and session.has_focus(), 5),
            "the click did not activate the window")
        session.move(CLICK_AT[0], CLICK_AT[1] + 20)
        held = session.steady_frame()
        self.assertIsNotNone(held, "the click did not enter hand-turn mode")
        session.move(CLICK_AT[0], CLICK_AT[1] + 40)
        shown = session.wait_for_frame(lambda f: f != held, 10)
        self.assertEqual(shown, (held + 1) % FRAME_COUNT, f"a move down from frame {held}")
        # Keys go to the window that the click activated.
        session.key("slash")
        shown = session.wait_for_frame(lambda f: f != (held + 1) % FRAME_COUNT, 10)
        self.assertEqual(shown, held, "/ in hand-turn mode, held")


if __name__ == "__main__":
    xsession.main()
