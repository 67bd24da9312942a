"""scripts/install-packages as a user meets it: quiet when nothing is missing,
one line a step while it installs, the tools' output only when a step fails,
the exact command to run as root for a user with neither root nor sudo, and
what to install by other means on a system without apt-get.

The tools are stand-ins first on PATH: apt-get and fc-cache record how they
were called and print as much as the real ones do, and sudo starts its command
with a fresh environment, as sudo's default env_reset does. The script reads
package states with the real dpkg-query from a dpkg database of the test's own
(DPKG_ADMINDIR). A run without root is a run as the user nobody when the test
itself runs as root; a run as root is skipped when the test is not root.

Usage: python3 test_install_packages.py SCRIPT [unittest options]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None

# The test's dpkg database: name and dpkg status of each package in it.
INSTALLED = "morvax-test-installed"
HELD = "morvax-test-held"
REMOVAL_PENDING = "morvax-test-removal-pending"
HALF_INSTALLED = "morvax-test-half-installed"
UNPACKED = "morvax-test-unpacked"
CONFIG_FILES = "morvax-test-config-files"
DPKG_STATUS = {
    INSTALLED: "install ok installed",
    HELD: "hold ok installed",
    REMOVAL_PENDING: "deinstall ok installed",
    # Left behind by an install that was cut short.
    HALF_INSTALLED: "install reinstreq half-installed",
    UNPACKED: "install ok unpacked",
    # Removed, but for its configuration files.
    CONFIG_FILES: "deinstall ok config-files",
}
# Not in the database at all.
ABSENT = "morvax-test-absent"

APT_LINES = 300
# An answer of debconf's that would wait for a person at the terminal.
OUTER_FRONTEND = "dialog"

# How the script is run: as root, as a user with sudo, as a user without.
ROOT, SUDO, NO_SUDO = "root", "sudo", "no sudo"
# Where fc-cache is: there before the install, brought by it, or nowhere.
FC_BEFORE, FC_WITH_INSTALL, FC_NOWHERE = "before", "with the install", "nowhere"
# What a system without apt-get must install by other means.
BUILD_NEEDS = ("Qt 6.4 or later with its X11 platform", "CMake 3.25 or later",
               "the XCB XInput headers", "a C++20 compiler")

# The stand-ins record one line a call, "(sudo)" when run through sudo.
FAKE_APT_GET = """#!/bin/bash
via=direct; [ -z "${{SUDO_USER:-}}" ] || via=sudo
if [ "$1" = install ]; then
    echo "apt-get $* ($via, DEBIAN_FRONTEND=${{DEBIAN_FRONTEND:-}})" >> {calls}
else
    echo "apt-get $* ($via)" >> {calls}
fi
for i in $(seq {lines}); do echo "Get:$i http://deb.example/debian package-$i"; done
if [ "$1" = install ]; then
    if [ -e {fails} ]; then
        echo "E: Unable to locate package {absent}"
        exit 100
    fi
    if [ -e {fc_cache_package} ]; then
        cp {fc_cache_package} {bin}/fc-cache
    fi
fi
"""

FAKE_FC_CACHE = """#!/bin/bash
via=direct; [ -z "${{SUDO_USER:-}}" ] || via=sudo
echo "fc-cache $* ($via)" >> {calls}
echo "Font directories:"
echo "    /usr/share/fonts"
"""

# sudo with its default env_reset, but keeping PATH (no secure_path), so
# that the command finds the other stand-ins.
FAKE_SUDO = """#!/bin/bash
exec env -i PATH="$PATH" TERM="${TERM:-dumb}" LANG="${LANG:-C}" \\
    HOME=/root USER=root LOGNAME=root SHELL=/bin/bash MAIL=/var/mail/root \\
    SUDO_USER="$(id -un)" SUDO_UID="$(id -u)" SUDO_GID="$(id -g)" SUDO_COMMAND="$*" \\
    "$@"
"""


def write_executable(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


def apt(args, via, frontend=None):
    if frontend is None:
        return f"apt-get {args} ({via})"
    return f"apt-get {args} ({via}, DEBIAN_FRONTEND={frontend})"


def fc_cache(via):
    return f"fc-cache -s ({via})"


def as_root():
    return os.geteuid() == 0


class InstallPackagesTest(unittest.TestCase):

    def setUp(self):
        self.new_folder()

    def new_folder(self):
        """A fresh folder for one run of the script."""
        self.tmp = tempfile.mkdtemp(prefix="morvax-setup-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        os.chmod(self.tmp, 0o755)
        # A copy of the script that any user can run.
        self.script = os.path.join(self.tmp, "install-packages")
        shutil.copy(SCRIPT, self.script)
        os.chmod(self.script, 0o755)
        # Written by the stand-ins, whichever user they run as.
        self.calls = os.path.join(self.tmp, "calls")
        open(self.calls, "w").close()
        os.chmod(self.calls, 0o666)
        self.logs = os.path.join(self.tmp, "logs")
        os.mkdir(self.logs)
        os.chmod(self.logs, 0o777)
        self.admindir = os.path.join(self.tmp, "dpkg")
        os.mkdir(self.admindir)
        with open(os.path.join(self.admindir, "status"), "w") as f:
            for name, status in DPKG_STATUS.items():
                f.write(f"Package: {name}\nStatus: {status}\nArchitecture: all\n"
                        f"Version: 1.0\nMaintainer: Morvax <morvax@example.org>\n"
                        f"Description: stand-in package\n\n")
        self.bin = None

    def make_bin(self, sudo, fc, install_fails=False, apt_get=True, dpkg_query=True):
        """A PATH folder with every command of /usr/bin but sudo, apt-get and
        fc-cache (and dpkg-query when asked to leave it out), and the
        stand-in apt-get, sudo and fc-cache where asked for."""
        self.bin = os.path.join(self.tmp, "bin")
        os.mkdir(self.bin)
        # The stand-in sudo changes no user: the script's user runs apt-get,
        # which may bring fc-cache into this folder.
        os.chmod(self.bin, 0o777)
        left_out = {"sudo", "apt-get", "fc-cache"} | (set() if dpkg_query else {"dpkg-query"})
        for name in os.listdir("/usr/bin"):
            if name not in left_out:
                os.symlink(os.path.join("/usr/bin", name), os.path.join(self.bin, name))
        fails = os.path.join(self.tmp, "install-fails")
        if install_fails:
            open(fails, "w").close()
        fc_cache_text = FAKE_FC_CACHE.format(calls=self.calls)
        fc_cache_package = os.path.join(self.tmp, "fc-cache-package")
        if fc == FC_BEFORE:
            write_executable(os.path.join(self.bin, "fc-cache"), fc_cache_text)
        elif fc == FC_WITH_INSTALL:
            write_executable(fc_cache_package, fc_cache_text)
        if apt_get:
            write_executable(os.path.join(self.bin, "apt-get"), FAKE_APT_GET.format(
                calls=self.calls, lines=APT_LINES, fails=fails, absent=ABSENT,
                fc_cache_package=fc_cache_package, bin=self.bin))
        if sudo:
            write_executable(os.path.join(self.bin, "sudo"), FAKE_SUDO)

    def environment(self):
        return {
            "PATH": self.bin,
            "TMPDIR": self.logs,
            "LANG": "C.UTF-8",
            "DPKG_ADMINDIR": self.admindir,
            "DEBIAN_FRONTEND": OUTER_FRONTEND,
        }

    def run_script(self, packages, user=SUDO, fc=FC_BEFORE, install_fails=False,
                   apt_get=True, dpkg_query=True):
        if user == ROOT and not as_root():
            self.skipTest("needs root")
        # sudo is on PATH for root too, who must not need it.
        self.make_bin(sudo=user != NO_SUDO, fc=fc, install_fails=install_fails,
                      apt_get=apt_get, dpkg_query=dpkg_query)
        env = self.environment()
        command = ["bash", self.script, *packages]
        if user != ROOT and as_root():
            command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                       "--reset-env", "--", "env", *[f"{k}={v}" for k, v in env.items()],
                       *command]
            env = None
        return subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=60)

    def calls_made(self, frontend=True):
        with open(self.calls) as f:
            calls = f.read().splitlines()
        if not frontend:
            calls = [re.sub(r", DEBIAN_FRONTEND=.*\)$", ")", call) for call in calls]
        return calls

    def logs_left(self):
        return os.listdir(self.logs)

    def test_nothing_missing_says_nothing(self):
        # Held or marked for removal, a package that is there is there.
        result = self.run_script([INSTALLED, HELD, REMOVAL_PENDING])
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        self.assertEqual(self.calls_made(), [])

    def test_only_packages_not_fully_installed_are_installed(self):
        result = self.run_script([INSTALLED, HALF_INSTALLED, HELD, UNPACKED, REMOVAL_PENDING,
                                  CONFIG_FILES, ABSENT])
        self.assertEqual(result.returncode, 0, result.stderr)
        missing = f"{HALF_INSTALLED} {UNPACKED} {CONFIG_FILES} {ABSENT}"
        self.assertIn(f"Installing: {missing}", result.stdout.splitlines())
        self.assertIn(apt(f"install -y {missing}", "sudo", "noninteractive"),
                      self.calls_made())

    def test_installing_says_one_line_a_step(self):
        # Root runs the tools itself, anyone else through sudo, which clears
        # the environment: the answers come from no one either way.
        for user, via in ((ROOT, "direct"), (SUDO, "sudo")):
            with self.subTest(user=user):
                self.new_folder()
                result = self.run_script([INSTALLED, ABSENT], user=user)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, "")
                self.assertEqual(result.stdout.splitlines(),
                                 ["Updating the package lists", f"Installing: {ABSENT}",
                                  "Updating the font cache"])
                self.assertEqual(self.calls_made(),
                                 [apt("update", via),
                                  apt(f"install -y {ABSENT}", via, "noninteractive"),
                                  fc_cache(via)])
                self.assertEqual(self.logs_left(), [], "the log of a good run stays behind")

    def test_font_cache_is_updated_where_fc_cache_is_after_the_install(self):
        for fc, updated in ((FC_BEFORE, True), (FC_WITH_INSTALL, True), (FC_NOWHERE, False)):
            with self.subTest(fc_cache=fc):
                self.new_folder()
                result = self.run_script([ABSENT], fc=fc)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual("Updating the font cache" in result.stdout.splitlines(),
                                 updated, result.stdout)
                self.assertEqual(fc_cache("sudo") in self.calls_made(), updated)
                self.assertEqual(self.logs_left(), [])

    def test_failure_shows_the_package_tools_output(self):
        result = self.run_script([ABSENT], install_fails=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"E: Unable to locate package {ABSENT}", result.stderr)
        self.assertNotIn("Updating the font cache", result.stdout)
        self.assertNotIn(fc_cache("sudo"), self.calls_made())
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
        # The command given installs what is missing and updates the font
        # cache when fc-cache is there by then; it also works without one.
        for fc, updated in ((FC_BEFORE, True), (FC_WITH_INSTALL, True), (FC_NOWHERE, False)):
            with self.subTest(fc_cache=fc):
                self.new_folder()
                result = self.run_script([INSTALLED, ABSENT], user=NO_SUDO, fc=fc)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertEqual(result.stdout, "")
                lines = [line.strip() for line in result.stderr.splitlines()]
                self.assertIn(f"These packages are missing: {ABSENT}", lines)
                self.assertEqual(self.calls_made(), [])
                commands = [line for line in lines if line.startswith("apt-get ")]
                self.assertEqual(len(commands), 1, result.stderr)
                given = subprocess.run(["sh", "-c", commands[0]], env=self.environment(),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE, text=True, timeout=60)
                self.assertEqual((given.returncode, given.stderr), (0, ""), commands[0])
                self.assertEqual(self.calls_made(frontend=False),
                                 [apt("update", "direct"), apt(f"install -y {ABSENT}", "direct")]
                                 + ([fc_cache("direct")] if updated else []))

    def test_without_apt_get_says_at_once_what_to_install(self):
        # Without dpkg-query there is no knowing what is installed: every
        # package counts as missing.
        for user, dpkg_query, packages, told in (
                (ROOT, True, [INSTALLED, ABSENT], True),
                (SUDO, True, [HALF_INSTALLED], True),
                (NO_SUDO, True, [ABSENT], True),
                (SUDO, False, [INSTALLED], True),
                (SUDO, True, [INSTALLED, HELD], False),
                (NO_SUDO, True, [INSTALLED], False)):
            with self.subTest(user=user, dpkg_query=dpkg_query, packages=packages):
                self.new_folder()
                result = self.run_script(packages, user=user, apt_get=False,
                                         dpkg_query=dpkg_query)
                self.assertEqual(result.stdout, "")
                self.assertEqual(self.calls_made(), [])
                self.assertEqual(self.logs_left(), [])
                if not told:
                    self.assertEqual((result.returncode, result.stderr), (0, ""))
                    continue
                self.assertEqual(result.returncode, 1, result.stderr)
                lines = result.stderr.splitlines()
                self.assertLessEqual(len(lines), 2, result.stderr)
                self.assertIn("Debian packages", result.stderr)
                for need in BUILD_NEEDS:
                    self.assertIn(need, result.stderr)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(f"usage: {sys.argv[0]} SCRIPT [unittest options]")
    SCRIPT = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
