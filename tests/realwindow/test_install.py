"""Installing morvax: `cmake --install` of a build into a fresh prefix gives
bin/morvax, and nothing else, and that program runs on its own: it plays its
frames in a real X session and Escape ends it with status 0.

Usage: python3 test_install.py CMAKE BUILD_DIR FRAMES_FOLDER [unittest options]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402

CMAKE = None
BUILD_DIR = None


class InstallTest(xsession.SessionTestCase):

    def setUp(self):
        # The session starts only once the program is installed.
        pass

    def install(self, prefix):
        result = subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", prefix],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, f"cmake --install failed:\n{result.stdout}")

    def test_installed_program_runs_from_the_prefix(self):
        prefix = tempfile.mkdtemp(prefix="morvax-prefix-")
        self.addCleanup(shutil.rmtree, prefix, ignore_errors=True)
        self.install(prefix)

        installed = sorted(os.path.relpath(os.path.join(folder, name), prefix)
                           for folder, _, names in os.walk(prefix) for name in names)
        self.assertEqual(installed, ["bin/morvax"])
        program = os.path.join(prefix, "bin", "morvax")
        self.assertTrue(os.access(program, os.X_OK), "bin/morvax is not executable")

        xsession.PROGRAM = program
        session = self.session = self.start_session()
        frames = {session.wait_for_frame(timeout=20)}
        self.assertNotIn(None, frames, "the installed program shows no frame")
        frames.add(session.wait_for_frame(lambda f: f not in frames, timeout=10))
        self.assertNotIn(None, frames, "the installed program does not play")
        session.key("Escape")
        self.assertExitsWithZero("Escape")


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(f"usage: {sys.argv[0]} CMAKE BUILD_DIR FRAMES_FOLDER [unittest options]")
    CMAKE, BUILD_DIR = sys.argv[1], sys.argv[2]
    xsession.FRAMES = sys.argv[3]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:])
