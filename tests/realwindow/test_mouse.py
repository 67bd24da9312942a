"""The morvax mouse: pace from the pointer, hand-turn mode by click, quit by double click.

Real X pointer moves and clicks (xdotool, XTEST) on the picture.

Usage: python3 test_mouse.py PROGRAM FRAMES_FOLDER [unittest options]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402
from xsession import summary  # noqa: E402

# Where the pointer is clicked to enter hand-turn mode, in client pixels.
CLICK_AT = (500, 300)

# Pointer moves in hand-turn mode after a click at CLICK_AT: client pixel,
# ring step. The first move is compared with Y = 0, so even a move up steps
# forwards; after that down or sideways is forwards and up is back.
HAND_TURN_MOVES = (
    ((500, 280), +1),   # first move, up
    ((500, 300), +1),   # down
    ((500, 340), +1),   # down
    ((560, 340), +1),   # sideways
    ((560, 339), -1),   # up one pixel
    ((520, 250), -1),   # up
    ((400, 120), -1),   # up
    ((400, 121), +1),   # down one pixel
)


class MouseTest(xsession.SessionTestCase):

    def turn_by_hand(self, held, moves):
        """Makes the moves, checking each one's single step; returns the frame held at the end."""
        for (x, y), step in moves:
            with self.subTest(move_to=(x, y)):
                held = self.assertSteps(held, step, lambda x=x, y=y: self.session.move(x, y),
                                        f"move to {(x, y)}")
        return held

    def test_hand_turn_steps_one_frame_per_move(self):
        held = self.hold()
        self.session.move(*CLICK_AT)
        self.assertEqual(self.session.steady_frame(), held, "a move alone stepped the frame")
        self.session.click()
        self.assertEqual(self.session.steady_frame(), held, "the click stepped the frame")
        self.turn_by_hand(held, HAND_TURN_MOVES)

    def test_second_click_restores_the_held_state(self):
        held = self.hold()
        self.session.move(*CLICK_AT)
        self.session.click()
        held = self.turn_by_hand(held, (((500, 320), +1), ((500, 350), +1)))
        self.session.click()
        self.assertHolds(held, context="after the second click")
        # Out of hand-turn mode, moves no longer step.
        for x, y in ((500, 400), (500, 200), (700, 500)):
            self.session.move(x, y)
            self.assertHolds(held, 0.5, f"after a move to {(x, y)} out of hand-turn mode")

    def test_click_in_the_start_run_keeps_it_running_until_the_first_move(self):
        # On the picture the pointer sets a far faster pace than the start
        # run's, too fast to tell the way round from what is seen: the run
        # shows as frames that keep changing.
        self.session.move(*CLICK_AT)
        self.session.click()
        run = self.pace(1.0)
        self.assertGreaterEqual(run["changes"], 5, f"the run stopped at the click: {run}")
        self.assertGreaterEqual(run["distinct"], 5, f"the run stopped at the click: {run}")

        # The first move makes one step and holds there.
        x, y = CLICK_AT
        self.session.move(x, y + 20)
        held = self.session.steady_frame()
        self.assertIsNotNone(held, "the first move in hand-turn mode did not hold the run")
        self.assertHolds(held, context="after the first move")
        held = self.turn_by_hand(held, (((x, y + 40), +1), ((x, y + 10), -1)))

        # The second click brings the run back.
        self.session.click()
        run = self.pace(1.0)
        self.assertGreaterEqual(run["changes"], 5, f"no run after the second click: {run}")
        self.assertGreaterEqual(run["distinct"], 5, f"no run after the second click: {run}")

    def test_pointer_near_the_top_or_left_edge_runs_much_faster(self):
        # The pointer has not moved yet: this is the start run's pace.
        start = self.pace(1.5)
        self.assertGreaterEqual(start["changes"], 5, f"the start run hardly moves: {start}")
        for place in ((3, 3), (3, 700), (1000, 3)):
            with self.subTest(pointer_at=place):
                self.session.move(*place)
                fast = self.pace(1.5)
                message = (f"at {place}: {summary(fast)}, at the start: {summary(start)}; "
                           f"seen: {fast['seen'][:40]}")
                self.assertGreaterEqual(fast["frames on"], 5 * start["frames on"], message)
                # By many more frames a second, not by longer steps.
                self.assertGreaterEqual(fast["changes"], 5 * start["changes"], message)

    def test_double_click_ends_with_status_zero(self):
        self.session.move(*CLICK_AT)
        self.session.double_click()
        self.assertExitsWithZero("a double click")


if __name__ == "__main__":
    xsession.main()
