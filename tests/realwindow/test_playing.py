"""The morvax animation as it plays on screen: forwards around the ring of 24 frames.

Usage: python3 test_playing.py PROGRAM FRAMES_FOLDER [unittest options]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402
from xsession import FRAME_COUNT, frames_only, story  # noqa: E402


class PlayingTest(xsession.SessionTestCase):

    def test_start_run_goes_forwards_around_the_ring(self):
        # Watch until the run has come round from the end of the ring to its
        # start twice, so that a whole turn lies in between, and every frame
        # of the ring has been seen.
        def wraps(frames):
            return [(a, b) for a, b in zip(frames, frames[1:]) if b < a]

        def enough(seen):
            frames = frames_only(seen)
            return len(wraps(frames)) >= 2 and set(frames) == set(range(FRAME_COUNT))

        seen = self.session.watch_until(enough, 60)
        frames = frames_only(seen)
        self.assertGreaterEqual(len(wraps(frames)), 2,
                                f"the run did not come round the ring twice: {story(seen)}")
        # Forwards, one frame at a time, and through the end of the ring to
        # its start.
        self.assertOneFrameAtATime(seen, +1, "in the start run")
        for before, after in wraps(frames):
            self.assertIn(before, range(FRAME_COUNT - 4, FRAME_COUNT), story(seen))
            self.assertIn(after, range(0, 4), story(seen))
        # Every frame of the ring is shown on the way.
        self.assertEqual(set(frames), set(range(FRAME_COUNT)), f"frames left out: {story(seen)}")

    def test_held_steps_go_one_frame_at_a_time_round_the_ring(self):
        session = self.session
        held = self.hold()

        # Forwards with "." once round the ring (so past 23 -> 0), then back
        # with "/" once round (past 0 -> 23): every press shows the next
        # (previous) frame and holds on it.
        walk = []
        for key, step in (("period", +1), ("slash", -1)):
            for _ in range(FRAME_COUNT + 1):
                expected = (held + step) % FRAME_COUNT
                session.key(key)
                shown = session.wait_for_frame(lambda f, before=held: f != before, timeout=10)
                self.assertEqual(shown, expected, f"{key} after {walk}")
                # It stays there: no further step follows the one press.
                held = session.steady_frame(settle=0.15)
                self.assertEqual(held, expected, f"{key} after {walk}")
                walk.append(held)


if __name__ == "__main__":
    xsession.main()
