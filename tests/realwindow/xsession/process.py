"""Processes: starting them so that they die with the test, ending them,
waiting for a condition, and what /proc tells of a running one (its memory,
its state, where a stopped one is in its code)."""

import ctypes
import os
import signal
import subprocess
import time

from .errors import SessionError


def rss_kib(pid):
    """Resident memory of a process in KiB (VmRSS), or None if it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def poll(condition, timeout, interval=0.02):
    """Calls condition() until it gives a true value, which is returned; None on timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


def _die_with_parent():
    """Run in a child before exec: it gets SIGKILL if this test process dies first,
    so that even a test run that is killed leaves no X server or program behind."""
    try:
        libc = ctypes.CDLL(None)
        libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def spawn(command, **kwargs):
    return subprocess.Popen(command, stdin=subprocess.DEVNULL, start_new_session=True,
                            preexec_fn=_die_with_parent, **kwargs)


def task_state(pid):
    """The state letter of a process's main thread (R, S, T ...); None if it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def stopped_user_pc(pid):
    """Where a stopped process's main thread is in its own code; None if it
    stopped inside a system call."""
    with open(f"/proc/{pid}/syscall") as f:
        fields = f.read().split()
    # "-1 SP PC" outside a system call; "NR ARGS... SP PC" inside one.
    return int(fields[-1], 16) if fields and fields[0] == "-1" else None


def load_address(pid, path):
    """The address at which a process has mapped the start of the executable `path`."""
    real = os.path.realpath(path)
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 6 and fields[5] == real and int(fields[2], 16) == 0:
                return int(fields[0].split("-")[0], 16)
    raise SessionError(f"{real} is not mapped in process {pid}")


def end_process(proc, grace=3):
    if proc is None or proc.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 10)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            pass
        try:
            proc.wait(wait)
            return
        except subprocess.TimeoutExpired:
            continue
