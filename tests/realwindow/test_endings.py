"""Every way morvax ends, from every state it can be in: each ends the program
within a few seconds and with a defined status.

Escape, a double click on the picture and the window manager's close request
(WM_DELETE_WINDOW) end it with status 0; SIGTERM ends it by that signal. The
states: the start run (pace from the delay count 1000000), held, hand-turn
mode, the fastest pace (pointer on the picture's top row, delay count 0), and
the moment right after the window appears.

Usage: python3 test_endings.py PROGRAM FRAMES_FOLDER [unittest options]
"""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402
from xsession import PICTURE_Y  # noqa: E402

# A generous bound for "at once": the program takes input once a frame
# (about 50 ms at the start pace).
EXIT_TIMEOUT = 10

# Where on the picture the pointer double-clicks and clicks, client pixels.
ON_PICTURE = (500, 300)


def enter_start_run(test, session):
    """Leaves the program as started: the pointer has not touched the picture."""


def enter_held(test, session):
    session.key("space")
    test.assertIsNotNone(session.steady_frame(), "space did not hold the animation")


def enter_hand_turn(test, session):
    session.move(*ON_PICTURE)
    session.click()
    x, y = ON_PICTURE
    session.move(x, y + 20)  # the first move in hand-turn mode steps and holds
    test.assertIsNotNone(session.steady_frame(), "no hold in hand-turn mode")


def enter_fastest_pace(test, session):
    # Inner row 0: Y = 0 in the picture's own scale, so the delay count is 0.
    session.move(ON_PICTURE[0], PICTURE_Y)
    seen = xsession.frames_only(session.watch(1.0))
    changes = sum(1 for a, b in zip(seen, seen[1:]) if a != b)
    test.assertGreaterEqual(changes, 5, f"no fast run with the pointer on the top row: {seen}")


STATES = (
    ("start run", enter_start_run),
    ("held", enter_held),
    ("hand-turn mode", enter_hand_turn),
    ("fastest pace", enter_fastest_pace),
)


def press_escape(session):
    session.key("Escape")


def double_click_picture(session):
    session.move(*ON_PICTURE)
    session.double_click()


def request_close(session):
    session.send_close_request()


def terminate(session):
    os.kill(session.proc.pid, signal.SIGTERM)


class EndingChecks:
    def assertEnded(self, session, action, status):
        returned = session.wait_exit(EXIT_TIMEOUT)
        self.assertIsNotNone(returned, f"still running {EXIT_TIMEOUT} s after {action}")
        errors = session.log_text("program.err")
        self.assertEqual(returned, status, f"exit status after {action}; stderr: {errors}")
        self.assertNotIn("run-time error", errors, action)


class EndingsTest(EndingChecks, xsession.SessionTestCase):

    def new_session(self):
        session = self.start_session()
        self.wait_until_playing(session)
        return session

    def assertEndsFromEveryState(self, ending, name, status):
        for number, (state, enter) in enumerate(STATES):
            with self.subTest(state=state):
                # The first state uses the session of setUp; the others each a new one.
                session = self.session if number == 0 else self.new_session()
                enter(self, session)
                self.assertTrue(session.running(), f"the program ended on entering {state}")
                ending(session)
                self.assertEnded(session, f"{name} in {state}", status)

    def test_escape_ends_with_zero(self):
        self.assertEndsFromEveryState(press_escape, "Escape", 0)

    def test_double_click_on_the_picture_ends_with_zero(self):
        self.assertEndsFromEveryState(double_click_picture, "a double click", 0)

    def test_close_request_ends_with_zero(self):
        self.assertEndsFromEveryState(request_close, "a close request", 0)

    def test_sigterm_ends_by_the_signal(self):
        self.assertEndsFromEveryState(terminate, "SIGTERM", -signal.SIGTERM)


class EndingsAtTheStartTest(EndingChecks, xsession.SessionTestCase):
    """Ends sent as soon as the window is on screen, without waiting for a frame."""

    def setUp(self):
        # Each test starts its own session; start_session(focus=False) returns
        # as soon as the window is visible.
        pass

    def test_escape_right_after_the_window_appears(self):
        # The key goes to the window that has the focus: wait only for that.
        session = self.start_session()
        session.xdotool("key", "--delay", "0", "Escape")
        self.assertEnded(session, "Escape at the start", 0)

    def test_close_request_right_after_the_window_appears(self):
        session = self.start_session(focus=False)
        session.send_close_request()
        self.assertEnded(session, "a close request at the start", 0)

    def test_sigterm_right_after_the_window_appears(self):
        session = self.start_session(focus=False)
        os.kill(session.proc.pid, signal.SIGTERM)
        self.assertEnded(session, "SIGTERM at the start", -signal.SIGTERM)


if __name__ == "__main__":
    xsession.main()
