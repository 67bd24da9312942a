"""morvax takes no command line: whatever it is started with, Qt's own
options among it, it runs as it does without: on the session's X display,
with its own title and size, playing, and Escape ends it with status 0. It
says nothing about its arguments.

Usage: python3 test_commandline.py PROGRAM FRAMES_FOLDER [unittest options]
"""

import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402
from xsession import CLIENT_HEIGHT, CLIENT_WIDTH  # noqa: E402

# Stand for a FIFO that no one writes to (a program that opened it to read
# would wait there for ever) and for one of the frames, a JPEG file.
FIFO, PICTURE = "{fifo}", "{picture}"

# A name and the program's arguments.
CASES = (
    ("-platform offscreen", ["-platform", "offscreen"]),
    ("--platform minimal", ["--platform", "minimal"]),
    ("-platformtheme gtk3", ["-platformtheme", "gtk3"]),
    ("-display names another X display", ["-display", ":4242"]),
    ("-qwindowtitle", ["-qwindowtitle", "Hello"]),
    ("-geometry", ["-geometry", "300x200+0+0"]),
    ("-reverse and -style", ["-reverse", "-style", "windows"]),
    ("-stylesheet naming a FIFO", ["-stylesheet", FIFO]),
    ("--help", ["--help"]),
    ("a file name", [PICTURE]),
    ("all of them at once", ["-platform", "offscreen", "-display", ":4242", "-qwindowtitle",
                             "Hello", "-geometry", "300x200+0+0", "-reverse", "-style",
                             "windows", "-stylesheet", FIFO, "--help", PICTURE,
                             "-platformtheme", "gtk3", "--platform", "minimal"]),
)


class CommandLineTest(xsession.SessionTestCase):

    def setUp(self):
        # A session for each set of arguments, in the test.
        self.tmp = tempfile.mkdtemp(prefix="morvax-commandline-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.fifo = os.path.join(self.tmp, "style.qss")
        os.mkfifo(self.fifo)
        self.picture = os.path.join(os.path.abspath(xsession.FRAMES), "frame00.jpg")

    def test_arguments_are_ignored(self):
        for name, arguments in CASES:
            with self.subTest(name):
                self.program_args = [a.format(fifo=self.fifo, picture=self.picture)
                                     for a in arguments]
                session = self.session = self.start_session()
                try:
                    self.check_runs_as_without_arguments(session)
                finally:
                    session.close()

    def check_runs_as_without_arguments(self, session):
        self.assertEqual(session.text_property("_NET_WM_NAME"), ("UTF8_STRING", xsession.TITLE))
        _, _, width, height = session.geometry()
        self.assertEqual((width, height), (CLIENT_WIDTH, CLIENT_HEIGHT))
        # Qt's -geometry would give the window a place of its own choosing.
        hints = session.xprop("WM_NORMAL_HINTS")
        self.assertNotRegex(hints, re.compile("specified location", re.I))

        first = session.wait_for_frame(timeout=20)
        self.assertIsNotNone(first, "no frame on screen")
        self.assertIsNotNone(session.wait_for_frame(lambda frame: frame != first, timeout=10),
                             f"does not play: frame {first} stays on screen")

        session.key("Escape")
        self.assertExitsWithZero("Escape")
        self.assertEqual(session.log_text("program.out"), "")
        self.assertEqual(session.log_text("program.err"), "")


if __name__ == "__main__":
    xsession.main()
