#!/usr/bin/env python3
"""Measures morvax as it runs on a real X server and prints a table.

Under its own Xvfb with openbox it times, each as the median of several runs:
  - start-up: from exec to the window on screen with a frame of the ring
    drawn, on all cores and pinned to two (taskset -c 0,1);
  - resident memory (VmRSS) about 2 s after the start;
  - input latency while held: from sending "." (with xdotool, and straight
    through XTEST from this script) to the next frame on screen, at the start pace (delay count 1000000) and with the pointer on
    the picture's top row (delay count 0: only the show and the yield left);
and it runs the benchmarks bench_framedelay and bench_show (the latter on the
same X server) and prints their output. Figures are printed, never judged.

Usage: python3 bench/measure.py [--build DIR] [--frames DIR] [--runs N] [--trials N]
Needs the Debian packages xvfb, openbox, xdotool, x11-utils, imagemagick and
util-linux (taskset). Python 3 standard library only.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "realwindow"))
import xsession  # noqa: E402
from xsession import FRAME_COUNT, FRAME_WIDTH, PICTURE_X, PICTURE_Y  # noqa: E402

# The watched patch of the picture: its size in pixels, and the spacing of
# the pixels compared inside it.
PATCH = 32
PATCH_STEP = 2
# Largest mean absolute difference (0 to 255 a channel) at which the patch
# still counts as showing a frame; frames differ by far more on the patch
# that is picked (see pick_patch).
PATCH_BOUND = 3.0


class Display(xsession.Display):
    """Xvfb and openbox, without the program: the program is started and ended
    here many times over, on the same display."""

    def start(self):
        super().start()
        # The pointer waits in a corner, away from where the window appears.
        self.run(["xdotool", "mousemove", "--sync", 1279, 1023])

    def run(self, command, check=False, timeout=60):
        return super().run([str(c) for c in command], check=check, timeout=timeout)

    def launch(self, program, pin=None):
        """Starts the program; returns (process, the time just before exec)."""
        command = [program] if pin is None else ["taskset", "-c", pin, program]
        started = time.monotonic()
        proc = xsession.spawn(command, env=self.env, cwd=self.tmp,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return proc, started

    def find_window(self, proc, timeout=30):
        def found():
            if proc.poll() is not None:
                raise RuntimeError(f"the program ended with status {proc.returncode}")
            ids = self.run(["xdotool", "search", "--onlyvisible", "--pid", proc.pid,
                            "--name", "^Velmo"]).stdout.split()
            return int(ids[0]) if len(ids) == 1 else None

        window = xsession.poll(found, timeout, 0.02)
        if not window:
            raise RuntimeError("the program's window did not appear")
        return window


def decode_frames(folder):
    """The 24 frames as 8-bit RGB bytes, decoded as the screen-reading tests do."""
    return [xsession.decode_rgb(os.path.join(folder, f"frame{i:02d}.jpg"))
            for i in range(FRAME_COUNT)]


def pick_patch(pixels):
    """The patch of the picture (frame pixel of its top-left corner) on which
    every frame differs most from the next one."""
    best = None
    for y0 in range(16, 700, 24):
        for x0 in range(16, 960, 24):
            values = [patch_values(pixels, f, x0, y0, 4) for f in range(FRAME_COUNT)]
            nearest = min(xsession.mean_abs_diff(values[f], values[(f + 1) % FRAME_COUNT])
                          for f in range(FRAME_COUNT))
            if best is None or nearest > best[0]:
                best = (nearest, x0, y0)
    return best


def patch_values(all_pixels, frame, x0, y0, step=PATCH_STEP):
    pixels = all_pixels[frame]
    out = []
    for y in range(y0, y0 + PATCH, step):
        base = (y * FRAME_WIDTH + x0) * 3
        row = pixels[base:base + PATCH * 3]
        for x in range(0, PATCH, step):
            out.extend(row[x * 3:x * 3 + 3])
    return out


class Probe:
    """Reads one small patch of the picture off the screen, fast."""

    def __init__(self, display, pixels, patch, origin):
        self.display = display
        _, self.x0, self.y0 = patch
        self.root_x = origin[0] + PICTURE_X + self.x0
        self.root_y = origin[1] + PICTURE_Y + self.y0
        self.expected = [patch_values(pixels, f, self.x0, self.y0) for f in range(FRAME_COUNT)]

    def values(self):
        shot = self.display.x.grab(self.root_x, self.root_y, PATCH, PATCH)
        if shot is None:
            return None
        out = []
        for y in range(0, PATCH, PATCH_STEP):
            for x in range(0, PATCH, PATCH_STEP):
                out.extend(shot.pixel(x, y))
        return out

    def distance(self, values, frame):
        return xsession.mean_abs_diff(values, self.expected[frame])

    def shows(self, frame):
        values = self.values()
        return values is not None and self.distance(values, frame) <= PATCH_BOUND

    def any_frame(self, first=0):
        """The frame the patch shows (checked from `first` on), or None."""
        values = self.values()
        if values is None:
            return None
        for i in range(FRAME_COUNT):
            frame = (first + i) % FRAME_COUNT
            if self.distance(values, frame) <= PATCH_BOUND:
                return frame
        return None


def wait_until(condition, timeout):
    """Polls condition() as fast as it goes; the time it first held, or None."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return time.monotonic()
    return None


def learn_origin(display, program):
    """Where the window's client area lands on this display (it lands there each time)."""
    proc, _ = display.launch(program)
    try:
        window = display.find_window(proc)
        time.sleep(0.5)
        return display.x.origin(window)
    finally:
        xsession.end_process(proc)


def start_ups(display, program, pixels, patch, origin, runs, pin=None):
    """Start-up times (s) and VmRSS 2 s after exec (KiB), one of each per run."""
    probe = Probe(display, pixels, patch, origin)
    times, rss = [], []
    for run in range(runs):
        # Nothing of a former run is left on the watched patch.
        if wait_until(lambda: probe.any_frame() is None, 10) is None:
            raise RuntimeError("a frame is still on screen before the start")
        proc, started = display.launch(program, pin)
        try:
            shown = wait_until(lambda: probe.any_frame() is not None or proc.poll() is not None,
                               30)
            if shown is None or proc.poll() is not None:
                raise RuntimeError(f"run {run}: no frame on screen at {origin} "
                                   f"(status {proc.poll()})")
            times.append(shown - started)
            time.sleep(max(0.0, started + 2.0 - time.monotonic()))
            rss.append(xsession.rss_kib(proc.pid))
            window = display.find_window(proc)
            if display.x.origin(window) != origin:
                raise RuntimeError("the window landed elsewhere than before")
        finally:
            xsession.end_process(proc)
        time.sleep(0.3)
    return times, rss


class XTest:
    """Sends key events through the XTEST extension on the measuring connection,
    so that the moment of sending is known to the microsecond."""

    def __init__(self, connection):
        import ctypes
        import ctypes.util
        self.connection = connection
        self.lib = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.lib.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                               ctypes.c_ulong]
        x = connection.lib
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XFlush.argtypes = [ctypes.c_void_p]

    def key(self, name):
        """Presses and releases a key; returns the time the press left for the server."""
        x = self.connection.lib
        display = self.connection.display
        code = x.XKeysymToKeycode(display, x.XStringToKeysym(name.encode()))
        self.lib.XTestFakeKeyEvent(display, code, 1, 0)
        sent = time.monotonic()
        x.XFlush(display)
        self.lib.XTestFakeKeyEvent(display, code, 0, 0)
        x.XFlush(display)
        return sent


def latencies(display, program, frames, pixels, patch, trials):
    """Input latency while held, at the start pace and at delay count 0.

    Returns {pace: {"xdotool": [...], "xdotool run": [...], "XTEST": [...]}}: from
    launching xdotool to the frame, xdotool's own run (launch to exit), and
    from an XTEST key press sent here to the frame."""
    proc, _ = display.launch(program)
    results = {}
    xtest = XTest(display.x)
    try:
        window = display.find_window(proc)
        origin = display.x.origin(window)
        probe = Probe(display, pixels, patch, origin)
        if wait_until(lambda: probe.any_frame() is not None, 20) is None:
            raise RuntimeError("no frame on screen")

        def full_frame():
            shot = display.x.grab(origin[0], origin[1], xsession.CLIENT_WIDTH,
                                  xsession.CLIENT_HEIGHT)
            match = frames.match(shot)
            return None if match is None else match.frame

        def hold():
            display.run(["xdotool", "key", "space"])
            held, since = None, time.monotonic()
            deadline = since + 20
            while time.monotonic() < deadline:
                frame = full_frame()
                now = time.monotonic()
                if frame is None or frame != held:
                    held, since = frame, now
                elif now - since >= 0.6:
                    return held
                time.sleep(0.02)
            raise RuntimeError("space did not hold the animation")

        for pace, pointer in (("k = 1000000 (start pace)", None),
                              ("k = 0 (pointer on inner row 0)", (500, PICTURE_Y))):
            if pointer is not None:
                display.run(["xdotool", "mousemove", "--sync",
                             origin[0] + pointer[0], origin[1] + pointer[1]])
            held = hold()
            found = {"xdotool": [], "xdotool run": [], "XTEST": []}
            for trial in range(2 * trials):
                expected = (held + 1) % FRAME_COUNT
                # A random moment in the frame delay.
                time.sleep(random.uniform(0.15, 0.4))
                if trial % 2 == 0:
                    exited = []
                    started = time.monotonic()
                    key = subprocess.Popen(["xdotool", "key", "--delay", "0", "period"],
                                           env=display.env, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

                    def next_shown():
                        if not exited and key.poll() is not None:
                            exited.append(time.monotonic())
                        return probe.shows(expected)

                    shown = wait_until(next_shown, 10)
                    key.wait(10)
                    if not exited:
                        exited.append(time.monotonic())
                    found["xdotool run"].append(exited[0] - started)
                    method = "xdotool"
                else:
                    started = xtest.key("period")
                    shown = wait_until(lambda: probe.shows(expected), 10)
                    method = "XTEST"
                if shown is None:
                    raise RuntimeError(f"{pace}: '.' did not show frame {expected}")
                found[method].append(shown - started)
                held = expected
            results[pace] = found
    finally:
        xsession.end_process(proc)
    return results


def run_benchmark(path, env=None, args=()):
    if not os.access(path, os.X_OK):
        return f"(not built: {path})"
    result = subprocess.run([path, *map(str, args)], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            timeout=600)
    text = result.stdout.rstrip()
    if result.returncode != 0:
        text += f"\n(exit status {result.returncode})\n{result.stderr.rstrip()}"
    return text


def ms(seconds):
    return f"{seconds * 1e3:8.1f} ms"


def summary_row(label, values, unit=ms):
    return (f"{label:<56} {unit(statistics.median(values))}   "
            f"(min {unit(min(values)).strip()}, max {unit(max(values)).strip()}, n={len(values)})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"),
                        help="the build folder (default: build/)")
    parser.add_argument("--frames", default=os.path.join(ROOT, "frames"))
    parser.add_argument("--runs", type=int, default=5, help="runs per start-up figure (>= 5)")
    parser.add_argument("--trials", type=int, default=11, help="key presses per pace and way of sending (>= 5)")
    args = parser.parse_args()
    runs, trials = max(5, args.runs), max(5, args.trials)
    program = os.path.join(args.build, "morvax")
    missing = xsession.missing_tools() + [t for t in ("taskset",) if not shutil.which(t)]
    if missing:
        sys.exit("missing tools: " + ", ".join(missing))
    if not os.access(program, os.X_OK):
        sys.exit(f"no program at {program}: build it first")

    frames = xsession.FrameSet.load(args.frames)
    pixels = decode_frames(args.frames)
    patch = pick_patch(pixels)
    print(f"watched patch: {PATCH}x{PATCH} at frame pixel ({patch[1]}, {patch[2]}); "
          f"consecutive frames differ there by at least {patch[0]:.1f}")
    print(f"cores: {os.cpu_count()}; load average before: "
          f"{' '.join(f'{v:.2f}' for v in os.getloadavg())}", flush=True)

    framedelay = run_benchmark(os.path.join(args.build, "bench", "bench_framedelay"))
    with Display() as display:
        show = run_benchmark(os.path.join(args.build, "bench", "bench_show"), display.env)
        origin = learn_origin(display, program)
        all_times, all_rss = start_ups(display, program, pixels, patch, origin, runs)
        two_times, two_rss = start_ups(display, program, pixels, patch, origin, runs, pin="0,1")
        lat = latencies(display, program, frames, pixels, patch, trials)

    print()
    print("=" * 96)
    print(f"{'figure':<56} {'median':>11}")
    print("-" * 96)
    print(summary_row(f"start-up, all {os.cpu_count()} cores (exec to frame)", all_times))
    print(summary_row("start-up, 2 cores (taskset -c 0,1)", two_times))
    mib = lambda kib: f"{kib / 1024:8.1f} MiB"  # noqa: E731
    print(summary_row("VmRSS 2 s after start, all cores", all_rss, mib))
    print(summary_row("VmRSS 2 s after start, 2 cores", two_rss, mib))
    for pace, found in lat.items():
        print(f"'.' to the next frame while held, {pace}:")
        print(summary_row("    from launching xdotool key", found["xdotool"]))
        print(summary_row("    xdotool's own run (launch to exit)", found["xdotool run"]))
        print(summary_row("    from an XTEST key press sent by this script", found["XTEST"]))
    print("=" * 96)
    print("xdotool sends the key at some moment before it exits; the XTEST figure is")
    print("counted from the moment the press was flushed to the X server.")
    print()
    print("bench_framedelay:")
    print(framedelay)
    print()
    print("bench_show (same X server):")
    print(show)
    return 0


if __name__ == "__main__":
    sys.exit(main())
