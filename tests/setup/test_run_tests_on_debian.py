"""scripts/run-tests-on-debian before it does anything: a command line it
cannot use gets the usage and status 2; without root, or without debootstrap,
it says so in a line and what to do, with status 1, and leaves nothing
behind. A run without root is a run as the user nobody when the test itself
runs as root; the run as root without debootstrap is skipped when the test is
not root.

Usage: python3 test_run_tests_on_debian.py SCRIPT [unittest options]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None

ROOT, NOT_ROOT = "root", "not root"
USAGE = "usage: sudo bash scripts/run-tests-on-debian [--user] RELEASE [stage...]"


class RunTestsOnDebianTest(unittest.TestCase):

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="morvax-on-debian-")
        self.addCleanup(shutil.rmtree, self.tmp)
        os.chmod(self.tmp, 0o755)
        self.cache = os.path.join(self.tmp, "cache")
        # A PATH with the shell's everyday tools and no debootstrap.
        self.bare_bin = os.path.join(self.tmp, "bin")
        os.mkdir(self.bare_bin)
        for tool in ("id", "dirname", "mktemp", "mkdir", "date"):
            os.symlink(shutil.which(tool), os.path.join(self.bare_bin, tool))
        # A copy that the user nobody can read, wherever the checkout is.
        self.script = shutil.copy(SCRIPT, self.tmp)

    # user: ROOT, NOT_ROOT, or None for the test's own user.
    def run_script(self, args, user=None, debootstrap=True):
        env = {
            "PATH": os.environ["PATH"] if debootstrap else self.bare_bin,
            "MORVAX_CACHE": self.cache,
            "LANG": "C.UTF-8",
        }
        command = [shutil.which("bash"), self.script] + args
        if user == NOT_ROOT and os.geteuid() == 0:
            command = [shutil.which("setpriv"), "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + command
        elif user == ROOT and os.geteuid() != 0:
            self.skipTest("a run as root needs the test to be root")
        return subprocess.run(command, env=env, cwd=self.tmp, capture_output=True, text=True,
                              timeout=60)

    def assertNothingDone(self, result):
        self.assertEqual(result.stdout, "")
        self.assertFalse(os.path.exists(self.cache), "the cache was made")

    def test_command_line_it_cannot_use(self):
        for args in ([], ["--user"], ["../trixie"], ["Trixie"], ["trixie/../.."]):
            with self.subTest(args=args):
                result = self.run_script(args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stderr.strip(), USAGE)
                self.assertNothingDone(result)

    def test_what_is_missing_is_said_in_a_line(self):
        # Who runs it, whether debootstrap is there, and what the line says.
        cases = (
            (NOT_ROOT, True, "needs root"),
            (NOT_ROOT, False, "needs root"),
            (ROOT, False, "debootstrap is not installed"),
        )
        for user, debootstrap, said in cases:
            with self.subTest(user=user, debootstrap=debootstrap):
                result = self.run_script(["trixie"], user=user, debootstrap=debootstrap)
                self.assertEqual(result.returncode, 1, result.stderr)
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertIn(said, lines[0])
                self.assertNothingDone(result)


if __name__ == "__main__":
    SCRIPT = os.path.abspath(sys.argv.pop(1))
    unittest.main()
