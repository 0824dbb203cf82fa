"""Stopping a server process (SIGSTOP) for a test of what a call does while
the server does not answer."""
import os
import signal
import time


def wait_until_stopped(pid, limit_s=10.0):
    # SIGSTOP takes effect asynchronously: on a busy machine a server thread
    # still running could answer the call the test means to leave unanswered.
    deadline = time.monotonic() + limit_s
    tasks = f"/proc/{pid}/task"
    while time.monotonic() < deadline:
        states = []
        for task in os.listdir(tasks):
            try:
                with open(f"{tasks}/{task}/stat") as f:
                    states.append(f.read().rsplit(")", 1)[1].split()[0])
            except FileNotFoundError:
                continue  # a thread that ended meanwhile
        if all(state in ("T", "t") for state in states):
            return
        os.sched_yield()
    raise RuntimeError(f"process {pid} did not stop within {limit_s} s")


def stop_process(pid):
    """SIGSTOP, returning once every thread of the process has stopped."""
    os.kill(pid, signal.SIGSTOP)
    wait_until_stopped(pid)
