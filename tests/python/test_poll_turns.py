"""Polls of one session from several threads take turns in order: no thread
waits more than a turn of each other thread, and Ctrl-C reaches a poll that
waits for its turn within a slice (poll_turns.py)."""
import json
import os
import subprocess
import sys

from conftest import SimServer

CHILD = os.path.join(os.path.dirname(__file__), "poll_turns.py")
DEV = "dev2345"
THREADS = 3
CHILD_LIMIT_S = 180.0


def run_child(mode):
    server = SimServer("--device", f"VarnLI:{DEV}")
    try:
        child = subprocess.run([sys.executable, CHILD, str(server.port), mode], capture_output=True, text=True,
                               timeout=CHILD_LIMIT_S)
    finally:
        server.stop()
    assert child.returncode == 0, child.stderr[-20000:]
    return json.loads(child.stdout.strip().splitlines()[-1])


def test_polls_from_several_threads_are_served_in_turn():
    result = run_child("fair")
    # Each poll waits at most for the poll under way and one of each other
    # thread; one more for a poll that ends while the counts are taken.
    assert max(result["waited"]) <= THREADS, result
    assert min(result["polls"]) > 0, result


def test_ctrl_c_reaches_a_poll_waiting_for_its_turn_within_a_few_turns():
    result = run_child("ctrl-c")
    # A slice (a tenth of a second) is about three of the others' polls.
    assert result["after_signal"] <= 3 * THREADS, result
