"""Qt's messages reach morvax's standard error: those given while Qt starts,
once it has, and those given later as they come. When the X server goes
away under the running program, Qt's own report of the lost connection is
the one line on standard error and the program ends with status 1.

Usage: python3 test_qtmessages.py PROGRAM FRAMES_FOLDER [unittest options]
"""

import os
import re
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402

# Settings Qt reads while the application object is created, as it sets up
# high-DPI scaling, with values it knows none of: it warns of each, in this
# order, naming the value (Qt 6.4 to 6.11 alike).
START_ENV = {"QT_SCALE_FACTOR_ROUNDING_POLICY": "NoSuchRounding",
             "QT_DPI_ADJUSTMENT_POLICY": "NoSuchAdjustment"}
START_WARNINGS = [r".*\brounding policy\b.*\bNoSuchRounding\b.*",
                  r".*\bDPI adjustment policy\b.*\bNoSuchAdjustment\b.*"]
# A debug message of Qt's X11 platform for each pointer motion it reads,
# given while the program runs where QT_LOGGING_RULES turns it on.
POINTER_MOTION = r"qt\.qpa\.input\.events: XI2 mouse motion 300,200\b.*"
# Qt's report of an X connection that broke.
LOST_CONNECTION = r".*\bX11 connection broke\b.*"


class MessagesWhileRunningTest(xsession.SessionTestCase):
    program_env = dict(START_ENV, QT_LOGGING_RULES="qt.qpa.input.events=true")

    def test_start_warnings_then_later_messages(self):
        session = self.session
        err = session.log_text("program.err")
        for pattern in START_WARNINGS:
            self.assertEqual(len(re.findall("^" + pattern + "$", err, re.M)), 1,
                             "a warning of Qt's from the start is not on standard error "
                             "once it plays:\n" + err)

        session.move(300, 200)
        later = xsession.poll(
            lambda: re.search("^" + POINTER_MOTION + "$", session.log_text("program.err"), re.M),
            10, 0.05)
        self.assertIsNotNone(later, "a message of Qt's while it runs does not reach standard "
                                    "error:\n" + session.log_text("program.err"))

        session.key("Escape")
        self.assertExitsWithZero("Escape")
        # The warnings first, in the order Qt gave them; then only the
        # messages turned on, and nothing of the program's own.
        err = session.log_text("program.err")
        lines = err.splitlines()
        self.assertGreater(len(lines), len(START_WARNINGS), err)
        for line, pattern in zip(lines, START_WARNINGS):
            self.assertRegex(line, "^" + pattern + "$")
        for line in lines[len(START_WARNINGS):]:
            self.assertRegex(line, r"^qt\.qpa\.input\.events: ")
        self.assertEqual(session.log_text("program.out"), "")


class LostXServerTest(xsession.SessionTestCase):

    def setUp(self):
        # A session for each case, in the test.
        pass

    def test_ends_with_status_1_and_qt_report(self):
        # The signal that ends the X server, the program's environment and
        # the lines on its standard error.
        cases = (
            ("X server killed", signal.SIGKILL, {}, [LOST_CONNECTION]),
            ("X server ended, after warnings at the start", signal.SIGTERM,
             START_ENV, START_WARNINGS + [LOST_CONNECTION]),
        )
        for name, sig, env, expected in cases:
            with self.subTest(name):
                self.program_env = env
                session = self.session = self.start_session()
                try:
                    self.wait_until_playing(session)
                    # The test's own connection goes first: Xlib ends a
                    # process whose connection breaks.
                    session.x.close()
                    session.xvfb.send_signal(sig)
                    status = session.wait_exit(10)
                    err = session.log_text("program.err")
                    self.assertEqual(status, 1, "stderr: " + err)
                    lines = err.splitlines()
                    self.assertEqual(len(lines), len(expected), err)
                    for line, pattern in zip(lines, expected):
                        self.assertRegex(line, "^" + pattern + "$")
                    self.assertEqual(session.log_text("program.out"), "")
                finally:
                    session.close()


if __name__ == "__main__":
    xsession.main()
