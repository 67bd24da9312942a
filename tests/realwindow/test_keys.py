"""The morvax keys, typed as real X key presses into the window that has the focus.

No test clicks the window first: the keys have to arrive without it.

Usage: python3 test_keys.py PROGRAM FRAMES_FOLDER [unittest options]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402
from xsession import Sighting, ring_step, story, timed_steps  # noqa: E402

# Keys that step a held animation by one frame: X keysym, ring step.
STEP_KEYS = (
    ("period", +1),
    ("slash", -1),
    ("asterisk", +1),
    ("slash", -1),
    ("space", +1),
    ("KP_Multiply", +1),
    ("KP_Divide", -1),
)

# Keys that set the animation running: X keysym, direction.
RUN_KEYS = (
    ("minus", -1),
    ("plus", +1),
    ("KP_Add", +1),
    ("comma", +1),
    ("KP_Subtract", -1),
)


class KeysTest(xsession.SessionTestCase):

    def test_space_holds(self):
        before = self.session.wait_for_frame()
        held = self.hold()
        # From the start run space steps on to the next frame before it
        # holds: never the frame seen before the key, nor one behind it.
        self.assertGreaterEqual(ring_step(before, held), 1, (before, held))
        self.assertHolds(held, context="after space")

    def test_step_keys_move_a_held_animation_one_frame(self):
        held = self.hold()
        for key, step in STEP_KEYS:
            with self.subTest(key=key):
                held = self.assertSteps(held, step, lambda k=key: self.session.key(k), key)

    def test_a_held_down_key_repeats_as_single_steps(self):
        # The X server repeats the key while it is down; each repeat is a key
        # press of its own, and repeats that wait for the same frame make one.
        for key, step in (("period", +1), ("slash", -1)):
            with self.subTest(key=key):
                held = self.hold()
                self.session.xdotool("keydown", key)
                try:
                    seen = self.watch_run(2.0)
                finally:
                    self.session.xdotool("keyup", key)
                self.assertOneFrameAtATime(seen, step, f"{key} held down from {held}")
                self.assertIsNotNone(self.session.steady_frame(), f"no hold after {key} is up")

    def test_run_keys_start_two_frames_on_then_one_per_frame(self):
        for key, direction in RUN_KEYS:
            with self.subTest(key=key):
                held = self.hold()
                since = self.session.last_seen[-1].last
                self.session.key(key)
                seen = self.watch_run(1.0)
                if seen[0].frame != held:
                    # The watch began after the first step: that step is
                    # from the held frame, last seen before the key.
                    seen.insert(0, Sighting(held, since, since))
                context = f"{key} from {held}"
                # The pass that takes the key moves two frames: the frame
                # next to the held one is passed over. Where the screen went
                # unread for longer than a frame, a frame more may be missed.
                first, frame_time = timed_steps(seen)[0], xsession.shortest_frame(seen)
                self.assertIsNotNone(frame_time, f"{context}: hardly moves: {story(seen)}")
                expected = (2,) if first.unseen < frame_time else (2, 3, 4)
                self.assertIn(first.step * direction, expected, f"{context}: {story(seen)}")
                # Then one frame each pass, always the same way.
                self.assertOneFrameAtATime(seen[1:], direction, context)

    def test_run_keys_turn_a_running_animation(self):
        for key, direction in (("minus", -1), ("KP_Add", +1), ("minus", -1), ("comma", +1)):
            with self.subTest(key=key):
                self.session.key(key)
                # Let the frame that was due before the key go by, and the
                # pass that takes the key.
                self.session.watch(0.3)
                self.assertOneFrameAtATime(self.watch_run(1.0), direction, f"after {key}")

    def test_escape_ends_with_status_zero(self):
        self.session.key("Escape")
        self.assertExitsWithZero("Escape")


if __name__ == "__main__":
    xsession.main()
