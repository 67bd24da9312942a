#!/usr/bin/env python3
"""Soak run: morvax under random real input for a long while, its memory watched.

Runs the program in its own Xvfb with openbox for --seconds (default 600) and
keeps typing random keys into it (the command keys "-+,/*. " and a few that
mean nothing to it, never Escape), moving the pointer over the picture and
clicking it now and then (clicks far apart, so never a double click). Every
few seconds it samples the program's resident memory (VmRSS) and looks at the
screen.

Fails (exit status 1) if
  - the program ends;
  - the screen shows none of the 24 frames for several samples in a row, or
    the program no longer runs the ring after "+" at the end;
  - after the warm-up (the first minute, or the first quarter of a shorter
    run) resident memory rises more than 2 MiB above a minimum seen before, or
    climbs steadily by 1 MiB or more.

Usage: python3 bench/soak.py [--seconds N] [--seed S] PROGRAM FRAMES_FOLDER
"""

import argparse
import os
import random
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "realwindow"))
import xsession  # noqa: E402
from xsession import CLIENT_HEIGHT, CLIENT_WIDTH, PICTURE_X, PICTURE_Y  # noqa: E402

# The command keys and a few that the program ignores (X keysym names).
COMMAND_KEYS = ("minus", "plus", "comma", "slash", "asterisk", "period", "space",
                "KP_Add", "KP_Subtract", "KP_Multiply", "KP_Divide")
OTHER_KEYS = ("a", "q", "7", "Return", "BackSpace", "Up", "F5", "Shift_L")

RISE_LIMIT_KIB = 2 * 1024
TREND_LIMIT_KIB = 1024
# Clicks are at least this far apart: far longer than any double-click time.
CLICK_SPACING = 1.5
# The screen may show no frame for this many samples in a row at most.
BLANK_SAMPLES = 3




def memory_verdict(samples, warm_up):
    """Failures (texts) found in the (seconds, KiB) samples taken after `warm_up` seconds."""
    after = [(t, kib) for t, kib in samples if t >= warm_up]
    if len(after) < 3:
        return [f"too few samples after the warm-up ({len(after)})"]
    failures = []
    lowest = after[0][1]
    rise = 0
    for _, kib in after:
        lowest = min(lowest, kib)
        rise = max(rise, kib - lowest)
    if rise > RISE_LIMIT_KIB:
        failures.append(f"resident memory rose {rise / 1024:.1f} MiB above an earlier minimum "
                        f"after the warm-up (limit {RISE_LIMIT_KIB / 1024:.0f} MiB)")
    # A steady climb: the least-squares line rises by the limit or more over
    # the run after the warm-up, and nearly every change is upwards.
    n = len(after)
    mean_t = sum(t for t, _ in after) / n
    mean_k = sum(k for _, k in after) / n
    var_t = sum((t - mean_t) ** 2 for t, _ in after)
    slope = sum((t - mean_t) * (k - mean_k) for t, k in after) / var_t if var_t else 0.0
    span = after[-1][0] - after[0][0]
    changes = [b - a for (_, a), (_, b) in zip(after, after[1:]) if b != a]
    upwards = sum(1 for c in changes if c > 0)
    if slope * span >= TREND_LIMIT_KIB and len(changes) >= 3 and upwards >= 0.8 * len(changes):
        failures.append(f"resident memory climbs steadily: {slope * 60:.0f} KiB a minute, "
                        f"{upwards} of {len(changes)} changes upwards")
    return failures


class Soak:

    def __init__(self, session, seconds, rng, sample_every):
        self.session = session
        self.seconds = seconds
        self.rng = rng
        self.sample_every = sample_every
        self.samples = []    # (seconds, KiB, frame or None)
        self.failures = []
        self.clicks = 0
        self.last_click = None
        self.pointer_on_picture = False
        self.actions = {"keys": 0, "moves": 0, "clicks": 0}

    def random_point(self):
        # Anywhere on the picture's inner area, the edge rows and columns
        # (the fastest pace) now and then.
        if self.rng.random() < 0.1:
            return self.rng.choice(((PICTURE_X, self.rng.randrange(PICTURE_Y, CLIENT_HEIGHT)),
                                    (self.rng.randrange(PICTURE_X, CLIENT_WIDTH - 2), PICTURE_Y)))
        return (self.rng.randrange(PICTURE_X, CLIENT_WIDTH - 2),
                self.rng.randrange(PICTURE_Y, CLIENT_HEIGHT))

    def act(self):
        s = self.session
        roll = self.rng.random()
        now = time.monotonic()
        if (self.pointer_on_picture and roll < 0.06
                and (self.last_click is None or now - self.last_click >= CLICK_SPACING)):
            s.click()
            self.last_click = time.monotonic()
            self.clicks += 1
            self.actions["clicks"] += 1
        elif roll < 0.55:
            count = 1 if self.rng.random() < 0.8 else self.rng.randrange(2, 30)
            keys = [self.rng.choice(COMMAND_KEYS) if self.rng.random() < 0.85
                    else self.rng.choice(OTHER_KEYS) for _ in range(count)]
            s.xdotool("key", "--delay", self.rng.choice((0, 10, 40)), *keys)
            self.actions["keys"] += count
        else:
            moves = []
            for _ in range(1 if self.rng.random() < 0.7 else self.rng.randrange(2, 20)):
                moves += ["mousemove", *s.client_to_screen(*self.random_point())]
            s.xdotool(*moves)
            self.pointer_on_picture = True
            self.actions["moves"] += len(moves) // 3

    def sample(self, start):
        s = self.session
        t = time.monotonic() - start
        kib = xsession.rss_kib(s.proc.pid)
        frame = s.frame()
        self.samples.append((t, kib, frame))
        print(f"{t:8.1f} s  {'-' if kib is None else f'{kib / 1024:8.2f} MiB'}  "
              f"frame {'-' if frame is None else frame:>2}", flush=True)

    def check_alive(self):
        if not self.session.running():
            self.failures.append(f"the program ended with status {self.session.proc.returncode}")
            return False
        recent = [frame for _, _, frame in self.samples[-BLANK_SAMPLES:]]
        if len(recent) == BLANK_SAMPLES and all(frame is None for frame in recent):
            self.failures.append(f"no frame of the ring on screen in {BLANK_SAMPLES} samples "
                                 "in a row")
            return False
        return True

    def run(self):
        start = time.monotonic()
        next_sample = start
        while True:
            now = time.monotonic()
            if now >= next_sample:
                self.sample(start)
                if not self.check_alive():
                    return
                next_sample += self.sample_every
            if now - start >= self.seconds:
                break
            self.act()
            time.sleep(self.rng.uniform(0.02, 0.3))
        self.check_still_runs()

    def check_still_runs(self):
        """After the random input, "+" must set the ring running again."""
        s = self.session
        if self.clicks % 2:
            # In hand-turn mode: one more click (far from the last) leaves it.
            wait = CLICK_SPACING - (time.monotonic() - self.last_click)
            if wait > 0:
                time.sleep(wait)
            s.click()
        s.key("plus")
        seen = xsession.frames_only(s.watch(2.0))
        changes = sum(1 for a, b in zip(seen, seen[1:]) if a != b)
        if changes < 5 or len(set(seen)) < 5:
            self.failures.append(f"the ring does not run after '+': {seen}")
        if not s.running():
            self.failures.append(f"the program ended with status {s.proc.returncode}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("frames")
    parser.add_argument("--seconds", type=float, default=600)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--sample-every", type=float, default=3.0)
    args = parser.parse_args()

    seed = args.seed if args.seed is not None else random.randrange(1 << 32)
    warm_up = 60.0 if args.seconds >= 240 else args.seconds / 4
    print(f"soak: {args.seconds:.0f} s, warm-up {warm_up:.0f} s, seed {seed}", flush=True)
    missing = xsession.missing_tools()
    if missing:
        print("missing tools: " + ", ".join(missing))
        return 1

    with xsession.Session(args.program, args.frames) as session:
        if session.wait_for_frame(timeout=20) is None:
            print("FAIL: the window shows none of the frames")
            return 1
        soak = Soak(session, args.seconds, random.Random(seed), args.sample_every)
        soak.run()
        failures = list(soak.failures)
        memory = [(t, kib) for t, kib, _ in soak.samples if kib is not None]
        if not any("ended" in f for f in failures):
            failures += memory_verdict(memory, warm_up)
        after = [kib for t, kib in memory if t >= warm_up]
        print(f"input: {soak.actions['keys']} keys, {soak.actions['moves']} pointer moves, "
              f"{soak.actions['clicks']} clicks")
        if after:
            print(f"VmRSS after the warm-up: min {min(after) / 1024:.2f} MiB, "
                  f"max {max(after) / 1024:.2f} MiB, last {after[-1] / 1024:.2f} MiB")
        if failures:
            print(f"stderr of the program: {session.log_text('program.err').strip()!r}")
            for failure in failures:
                print("FAIL: " + failure)
            print(f"(seed {seed})")
            return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
