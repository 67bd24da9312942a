"""scripts/install-packages as a user meets it: quiet when nothing is missing,
one line a step while it installs, the package tool's output only when it
fails, and the exact command to run as root for a user with neither root nor
sudo.

The package tool is a stand-in: a fake apt-get first on PATH, which records
how it was called and prints as much as the real one does. Without root, a
fake sudo runs the command it is given; the case "no root, no sudo" runs as
the user nobody when the test itself runs as root.

Usage: python3 test_install_packages.py SCRIPT [unittest options]
"""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None
# Installed on every Debian system; the other is on none.
PRESENT = "bash"
ABSENT = "morvax-test-absent-package"
APT_LINES = 300

FAKE_APT_GET = f"""#!/bin/bash
echo "$* DEBIAN_FRONTEND=${{DEBIAN_FRONTEND:-}}" >> "$FAKE_APT_CALLS"
for i in $(seq {APT_LINES}); do echo "Get:$i http://deb.example/debian package-$i"; done
if [ "$1" = install ] && [ -n "${{FAKE_APT_INSTALL_FAILS:-}}" ]; then
    echo "E: Unable to locate package {ABSENT}"
    exit 100
fi
"""

FAKE_SUDO = """#!/bin/bash
exec "$@"
"""


def write_executable(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


class InstallPackagesTest(unittest.TestCase):

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="morvax-setup-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        os.chmod(self.tmp, 0o755)
        # A copy of the script that any user can run.
        self.script = os.path.join(self.tmp, "install-packages")
        shutil.copy(SCRIPT, self.script)
        os.chmod(self.script, 0o755)
        self.calls = os.path.join(self.tmp, "apt-calls")
        self.logs = os.path.join(self.tmp, "logs")
        os.mkdir(self.logs)
        os.chmod(self.logs, 0o777)

    def bin_folder(self, fake_sudo):
        """A PATH folder with every command of /usr/bin but sudo and apt-get,
        the fake apt-get, and the fake sudo where asked for."""
        folder = os.path.join(self.tmp, "bin-sudo" if fake_sudo else "bin")
        os.mkdir(folder)
        for name in os.listdir("/usr/bin"):
            if name not in ("sudo", "apt-get"):
                os.symlink(os.path.join("/usr/bin", name), os.path.join(folder, name))
        write_executable(os.path.join(folder, "apt-get"), FAKE_APT_GET)
        if fake_sudo:
            write_executable(os.path.join(folder, "sudo"), FAKE_SUDO)
        return folder

    def run_script(self, packages, as_root_if_root=True, install_fails=False):
        root = os.geteuid() == 0
        with_root = root and as_root_if_root
        # Without root, sudo is there only when the case wants root.
        fake_sudo = not root and as_root_if_root
        env = {
            "PATH": self.bin_folder(fake_sudo),
            "TMPDIR": self.logs,
            "FAKE_APT_CALLS": self.calls,
            "LANG": "C.UTF-8",
        }
        if install_fails:
            env["FAKE_APT_INSTALL_FAILS"] = "1"
        command = ["bash", self.script, *packages]
        if root and not with_root:
            open(self.calls, "a").close()
            os.chmod(self.calls, 0o666)
            command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                       "--reset-env", "--"] + ["env"] + [f"{k}={v}" for k, v in env.items()] \
                + command
            env = None
        return subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=60)

    def apt_calls(self):
        try:
            with open(self.calls) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def logs_left(self):
        return os.listdir(self.logs)

    def test_nothing_missing_says_nothing(self):
        result = self.run_script([PRESENT])
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        self.assertEqual(self.apt_calls(), [])

    def test_installing_says_one_line_a_step(self):
        result = self.run_script([PRESENT, ABSENT])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        self.assertEqual(result.stdout.splitlines(),
                         ["Updating the package lists", f"Installing: {ABSENT}"])
        # Only what is missing is installed, without questions asked.
        self.assertEqual(self.apt_calls(),
                         ["update DEBIAN_FRONTEND=",
                          f"install -y {ABSENT} DEBIAN_FRONTEND=noninteractive"])
        self.assertEqual(self.logs_left(), [], "the log of a good run stays behind")

    def test_failure_shows_the_package_tools_output(self):
        result = self.run_script([ABSENT], install_fails=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"E: Unable to locate package {ABSENT}", result.stderr)
        # The whole output is kept in the log that the message names.
        logs = self.logs_left()
        self.assertEqual(len(logs), 1, logs)
        log = os.path.join(self.logs, logs[0])
        self.assertIn(log, result.stderr)
        with open(log) as f:
            text = f.read()
        self.assertEqual(text.count("http://deb.example/debian"), 2 * APT_LINES)
        self.assertIn("E: Unable to locate package", text)

    def test_no_root_and_no_sudo_gives_the_command_to_run_as_root(self):
        result = self.run_script([PRESENT, ABSENT], as_root_if_root=False)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "")
        lines = [line.strip() for line in result.stderr.splitlines()]
        self.assertIn(f"These packages are missing: {ABSENT}", lines)
        self.assertIn(f"apt-get update && apt-get install -y {ABSENT}", lines)
        self.assertEqual(self.apt_calls(), [])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(f"usage: {sys.argv[0]} SCRIPT [unittest options]")
    SCRIPT = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
