"""A storm of input: thousands of key presses and pointer moves queued at once.

The program takes input once a frame, so the storm piles up in its queue. All
of it has to be taken within a few frames: afterwards the program answers the
next command at once, keeps playing, and has not grown in memory.

Usage: python3 test_storm.py PROGRAM FRAMES_FOLDER [unittest options]
"""

import os
import random
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402
from xsession import CLIENT_HEIGHT, CLIENT_WIDTH, PICTURE_X, PICTURE_Y  # noqa: E402

STORM_KEYS = ("plus", "minus", "slash", "period")
STORM_SIZE = 2000
# How far resident memory may be above its level before the storm.
MEMORY_SLACK_KIB = 4 * 1024
# Generous: the program answers within a frame or two once the storm is taken.
ANSWER_TIMEOUT = 5




class StormTest(xsession.SessionTestCase):

    def storm(self, rng):
        """Sends the keys and the moves at the same time, each in one xdotool run
        with no delay; returns when both have been sent."""
        session = self.session
        keys = [rng.choice(STORM_KEYS) for _ in range(STORM_SIZE)]
        moves = []
        for _ in range(STORM_SIZE):
            x = rng.randrange(PICTURE_X, CLIENT_WIDTH - 2)
            y = rng.randrange(PICTURE_Y, CLIENT_HEIGHT)
            moves += ["mousemove", *session.client_to_screen(x, y)]
        runs = [subprocess.Popen(["xdotool", *map(str, command)], env=session.env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, text=True)
                for command in (["key", "--delay", "0", *keys], moves)]
        for run in runs:
            _, errors = run.communicate(timeout=120)
            self.assertEqual(run.returncode, 0, f"xdotool failed: {errors}")

    def assertAnswersStep(self, held, key, step, context):
        return self.assertSteps(held, step, lambda: self.session.xdotool("key", key),
                                f"{key} {context}", ANSWER_TIMEOUT)

    def test_storm_is_taken_at_once_and_leaves_the_program_as_it_was(self):
        session = self.session
        seed = random.randrange(1 << 32)
        rng = random.Random(seed)
        context = f"after the storm (seed {seed})"

        # Memory settles in the first seconds of the run.
        time.sleep(2)
        before = xsession.rss_kib(session.proc.pid)

        # The storm begins at the start pace (the pointer has not touched the
        # picture yet): the program then takes input only every 50 ms or so.
        self.storm(rng)
        self.assertTrue(session.running(), "the program ended in the storm: "
                        + session.log_text("program.err"))

        # The same end point for every run: the pointer at one place, then held.
        session.move(300, 200)
        session.key("space")
        held = session.steady_frame(timeout=ANSWER_TIMEOUT + 5)
        self.assertIsNotNone(held, f"space does not hold {context}")
        held = self.assertAnswersStep(held, "slash", -1, context)
        held = self.assertAnswersStep(held, "period", +1, context)

        # It keeps playing. With the pointer on the picture the pace is far
        # faster than the screen is read, so the run shows as frames that
        # keep changing rather than as single steps.
        session.key("plus")
        seen = xsession.frames_only(session.watch(1.5))
        changes = sum(1 for a, b in zip(seen, seen[1:]) if a != b)
        self.assertGreaterEqual(changes, 5, f"does not run after '+' {context}: {seen}")
        self.assertGreaterEqual(len(set(seen)), 5, f"does not run after '+' {context}: {seen}")

        after = xsession.rss_kib(session.proc.pid)
        self.assertLessEqual(after - before, MEMORY_SLACK_KIB,
                             f"resident memory {before} KiB before the storm, {after} KiB "
                             f"after it {context}")
        self.assertTrue(session.running())


if __name__ == "__main__":
    xsession.main()
