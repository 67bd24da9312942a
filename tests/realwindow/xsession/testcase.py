"""The base of the test cases, SessionTestCase, and main(), which runs a test
script on the program and frames named on its command line."""

import subprocess
import sys
import time
import unittest

from .frames import FRAME_COUNT, FrameSet
from .process import end_process, poll, spawn
from .session import Session
from .sightings import frames_only, shortest_frame, steps_seen_whole, story, timed_steps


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
