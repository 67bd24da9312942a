"""scripts/run-tests as CI and a developer meet it: its exit status is the
verdict (0 only when every stage passed), both stages run even when the first
fails, the last line names the failed stages or the passed ones, a stage named
on the command line runs alone, and a name it does not know gets the usage.

The script runs from a copy of its folder in a tree of the test's own, so
that nothing is built where the test is. cmake and ctest are stand-ins first
on PATH: they record each call (which step of which stage, in which folder,
with which arguments) and fail the steps of the stages they are told to.
A stand-in dpkg-query reports every package installed, so the package set-up
installs nothing; apt-get and sudo are not on PATH at all.

Usage: python3 test_run_tests.py SCRIPT [unittest options]
"""

import collections
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None

BUILD, SANITIZE = "build", "build-sanitize"
CONFIGURE, COMPILE, CTEST = "configure", "build", "ctest"
STEPS = (CONFIGURE, COMPILE, CTEST)

# The stand-in cmake and ctest: one line a call, tab-separated, with the
# arguments as bash quotes them.
FAKE_BUILD_TOOL = """#!/bin/bash
tool=${{0##*/}} step=${{0##*/}} stage=
args=("$@")
for ((i = 0; i < ${{#args[@]}}; i++)); do
    case ${{args[i]}} in
    -B) step=configure stage=${{args[i + 1]}} ;;
    --build) step=build stage=${{args[i + 1]}} ;;
    --test-dir) stage=${{args[i + 1]}} ;;
    esac
done
printf '%s\\t%s\\t%s\\t%s\\t%s\\n' "$tool" "$step" "$stage" "$PWD" "$(printf '%q ' "$@")" >> {calls}
if [[ " "{fail}" " == *" $stage:$step "* ]]; then
    echo "$tool: $step failed in $stage (as the test asked)" >&2
    exit 1
fi
"""

FAKE_DPKG_QUERY = """#!/bin/bash
printf 'dpkg-query\\tquery\\t\\t%s\\t%s\\n' "$PWD" "${{@: -1}}" >> {calls}
echo "ok {status}"
"""

Call = collections.namedtuple("Call", "tool step stage folder args")


def write_executable(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


def steps_until(stages, fail):
    """The steps a run makes: every step of every stage, but none after a
    failed one (a step in fail) in its own stage."""
    steps = []
    for stage in stages:
        for step in STEPS:
            steps.append((stage, step))
            if (stage, step) in fail:
                break
    return steps


class RunTestsTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        """A PATH folder, for every run, with every command of /usr/bin but
        the build and package tools."""
        cls.commands = tempfile.mkdtemp(prefix="morvax-run-tests-commands-")
        cls.addClassCleanup(shutil.rmtree, cls.commands, ignore_errors=True)
        os.chmod(cls.commands, 0o755)
        for name in os.listdir("/usr/bin"):
            if name not in ("cmake", "ctest", "dpkg-query", "apt-get", "sudo"):
                os.symlink(os.path.join("/usr/bin", name), os.path.join(cls.commands, name))

    def setUp(self):
        self.new_folder()

    def new_folder(self):
        """A fresh folder for one run of the script, with a tree holding a
        copy of the script's folder."""
        self.tmp = tempfile.mkdtemp(prefix="morvax-run-tests-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.tree = os.path.join(self.tmp, "tree")
        scripts = os.path.join(self.tree, "scripts")
        shutil.copytree(os.path.dirname(SCRIPT), scripts)
        self.script = os.path.join(scripts, os.path.basename(SCRIPT))
        self.calls = os.path.join(self.tmp, "calls")
        open(self.calls, "w").close()
        self.bin = os.path.join(self.tmp, "bin")

    def make_bin(self, fail, installed):
        """The PATH folder of the stand-ins."""
        os.mkdir(self.bin)
        tool = FAKE_BUILD_TOOL.format(
            calls=shlex.quote(self.calls),
            fail=shlex.quote(" ".join(f"{stage}:{step}" for stage, step in fail)))
        for name in ("cmake", "ctest"):
            write_executable(os.path.join(self.bin, name), tool)
        write_executable(os.path.join(self.bin, "dpkg-query"), FAKE_DPKG_QUERY.format(
            calls=shlex.quote(self.calls), status="installed" if installed else "not-installed"))

    def run_script(self, *stages, fail=(), installed=True, streams=False):
        """Runs the script from a folder outside its tree. Its output comes
        as one text in the order written, or as stdout and stderr apart
        (streams)."""
        self.make_bin(fail, installed)
        return subprocess.run(
            ["bash", self.script, *stages], cwd=self.tmp,
            env={"PATH": f"{self.bin}:{self.commands}", "LANG": "C.UTF-8", "TMPDIR": self.tmp},
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE if streams else subprocess.STDOUT, text=True, timeout=60)

    def calls_made(self):
        with open(self.calls) as f:
            return [Call(*fields[:4], shlex.split(fields[4]))
                    for fields in (line.split("\t") for line in f.read().splitlines())]

    def steps_made(self):
        return [(call.stage, call.step) for call in self.calls_made()
                if call.tool != "dpkg-query"]

    def test_every_stage_runs_and_the_verdict_names_the_failed_ones(self):
        for fail, status, verdict in (
                ([], 0, "Passed: build/ build-sanitize/"),
                ([(BUILD, CONFIGURE)], 1, "Failed: build/"),
                ([(BUILD, COMPILE)], 1, "Failed: build/"),
                ([(BUILD, CTEST)], 1, "Failed: build/"),
                ([(SANITIZE, CONFIGURE)], 1, "Failed: build-sanitize/"),
                ([(SANITIZE, COMPILE)], 1, "Failed: build-sanitize/"),
                ([(SANITIZE, CTEST)], 1, "Failed: build-sanitize/"),
                ([(BUILD, COMPILE), (SANITIZE, CTEST)], 1, "Failed: build/ build-sanitize/")):
            with self.subTest(fail=fail):
                self.new_folder()
                result = self.run_script(fail=fail)
                self.assertEqual(result.returncode, status, result.stdout)
                self.assertEqual(result.stdout.splitlines()[-1], verdict)
                self.assertEqual(self.steps_made(), steps_until((BUILD, SANITIZE), fail))
                calls = self.calls_made()
                # The packages are seen to first, and the stages build in
                # the tree whatever folder the script is started from.
                self.assertEqual(calls[0].tool, "dpkg-query")
                first_step = next(i for i, call in enumerate(calls) if call.tool != "dpkg-query")
                self.assertNotIn("dpkg-query", [call.tool for call in calls[first_step:]])
                self.assertEqual({call.folder for call in calls[first_step:]}, {self.tree})

    def test_the_verdict_of_a_failed_run_is_an_error(self):
        for fail, stdout_verdict, stderr_verdict in (
                ([], "Passed: build/ build-sanitize/", None),
                ([(BUILD, CTEST)], None, "Failed: build/")):
            with self.subTest(fail=fail):
                self.new_folder()
                result = self.run_script(fail=fail, streams=True)
                for stream, verdict in ((result.stdout, stdout_verdict),
                                        (result.stderr, stderr_verdict)):
                    lines = stream.splitlines()
                    if verdict:
                        self.assertEqual(lines[-1], verdict)
                    else:
                        self.assertFalse([line for line in lines
                                          if line.startswith(("Passed:", "Failed:"))], stream)

    def test_a_stage_named_runs_alone(self):
        for stages, fail, status, verdict in (
                ((SANITIZE,), [], 0, "Passed: build-sanitize/"),
                ((SANITIZE,), [(SANITIZE, COMPILE)], 1, "Failed: build-sanitize/"),
                # The other stage's failure is not this run's.
                ((SANITIZE,), [(BUILD, CONFIGURE)], 0, "Passed: build-sanitize/"),
                ((BUILD,), [], 0, "Passed: build/"),
                ((BUILD,), [(BUILD, CTEST)], 1, "Failed: build/"),
                ((BUILD, SANITIZE), [(BUILD, CONFIGURE)], 1, "Failed: build/")):
            with self.subTest(stages=stages, fail=fail):
                self.new_folder()
                result = self.run_script(*stages, fail=fail)
                self.assertEqual(result.returncode, status, result.stdout)
                self.assertEqual(result.stdout.splitlines()[-1], verdict)
                self.assertEqual(self.steps_made(), steps_until(stages, fail))

    def test_a_stage_name_it_does_not_know_gets_the_usage_and_nothing_runs(self):
        for stages in (("sanitize",), (BUILD, "everything"), ("",)):
            with self.subTest(stages=stages):
                self.new_folder()
                result = self.run_script(*stages, streams=True)
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertTrue(result.stderr.startswith("usage: "), result.stderr)
                self.assertEqual(self.calls_made(), [])

    def test_the_second_stage_builds_with_the_sanitizers(self):
        result = self.run_script()
        self.assertEqual(result.returncode, 0, result.stdout)
        flags = {}
        for call in self.calls_made():
            if call.step == CONFIGURE:
                for arg in call.args:
                    name, _, value = arg.partition("=")
                    flags.setdefault(call.stage, {})[name] = value.split()
        for name in ("-DCMAKE_CXX_FLAGS", "-DCMAKE_EXE_LINKER_FLAGS"):
            with self.subTest(flags=name):
                sanitizers = {sanitizer for flag in flags[SANITIZE].get(name, [])
                              if flag.startswith("-fsanitize=")
                              for sanitizer in flag.partition("=")[2].split(",")}
                self.assertEqual(sanitizers, {"address", "undefined"})
                self.assertNotIn("-fsanitize", " ".join(flags[BUILD].get(name, [])))

    def test_a_failed_package_set_up_stops_the_run_before_any_build(self):
        # Missing packages with no apt-get to install them.
        result = self.run_script(installed=False)
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertEqual(self.steps_made(), [])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(f"usage: {sys.argv[0]} SCRIPT [unittest options]")
    SCRIPT = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
