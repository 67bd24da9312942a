"""The morvax keys, typed as real X key presses into the window that has the focus.

No test clicks the window first: the keys have to arrive without it.

Usage: python3 test_keys.py PROGRAM FRAMES_FOLDER [unittest options]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402
from xsession import frames_only, ring_step, ring_steps  # noqa: E402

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

    def assertRuns(self, direction, seconds=1.0, context=""):
        seen = frames_only(self.session.watch(seconds))
        steps = ring_steps(seen)
        self.assertGreaterEqual(len(steps), 5, f"hardly moves {context}: {seen}")
        self.assertTrue(all(1 <= step * direction <= 4 for step in steps),
                        f"not one way ({direction:+d}) {context}: {seen}")
        return seen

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
                    seen = frames_only(self.session.watch(2.0))
                finally:
                    self.session.xdotool("keyup", key)
                steps = ring_steps([held] + seen)
                self.assertGreaterEqual(len(steps), 5, f"{key} held down from {held}: {seen}")
                self.assertEqual(set(steps), {step}, f"{key} held down from {held}: {seen}")
                self.assertIsNotNone(self.session.steady_frame(), f"no hold after {key} is up")

    def test_run_keys_start_two_frames_on_then_one_per_frame(self):
        for key, direction in RUN_KEYS:
            with self.subTest(key=key):
                held = self.hold()
                self.session.key(key)
                seen = frames_only(self.session.watch(1.0))
                if not seen or seen[0] != held:
                    seen.insert(0, held)  # the watch began late
                steps = ring_steps(seen)
                self.assertGreaterEqual(len(steps), 5, f"{key} from {held}: hardly moves: {seen}")
                # The pass that takes the key moves two frames: the frame
                # next to the held one is passed over.
                self.assertIn(steps[0] * direction, (2, 3, 4), f"{key} from {held}: {seen}")
                # Then one frame each pass, always the same way.
                later = steps[1:]
                self.assertTrue(all(1 <= step * direction <= 4 for step in later),
                                f"{key} from {held}: {seen}")
                self.assertGreaterEqual(later.count(direction), 0.8 * len(later),
                                        f"{key} from {held}: not one frame at a time: {seen}")

    def test_run_keys_turn_a_running_animation(self):
        for key, direction in (("minus", -1), ("KP_Add", +1), ("minus", -1), ("comma", +1)):
            with self.subTest(key=key):
                self.session.key(key)
                # Let the frame that was due before the key go by.
                self.session.watch(0.3)
                self.assertRuns(direction, context=f"after {key}")

    def test_escape_ends_with_status_zero(self):
        self.session.key("Escape")
        self.assertExitsWithZero("Escape")


if __name__ == "__main__":
    xsession.main()
