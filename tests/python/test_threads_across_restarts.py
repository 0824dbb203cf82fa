"""Threads that share one session while its server is killed and started
again on the same port (threads_across_restarts.py, a child process, so that
a crash or a hang is a failed case): no call returns what is not its own or
fails otherwise than with ConnectionError or TimeoutError, no thread stalls,
after the last start every thread connects and gets its own values back, and
no descriptor or thread is left over."""
import json
import os
import subprocess
import sys

import pytest

CHILD = os.path.join(os.path.dirname(__file__), "threads_across_restarts.py")
CHILD_LIMIT_S = 300.0


# (seed, threads, restarts)
@pytest.mark.parametrize("seed,threads,restarts", [(1, 2, 4), (2, 4, 5), (3, 8, 2)])
def test_threads_sharing_a_session_outlive_restarts_of_its_server(seed, threads, restarts):
    child = subprocess.run([sys.executable, CHILD, str(seed), str(threads), str(restarts)], capture_output=True,
                           text=True, timeout=CHILD_LIMIT_S, cwd=os.path.dirname(__file__))
    lines = [line for line in child.stdout.splitlines() if line.startswith("{")]
    assert child.returncode == 0 and lines, f"child ended with {child.returncode}:\n{child.stderr[-20000:]}"
    seen = json.loads(lines[-1])
    assert seen["alive"] == 0 and not seen["stalled"], seen
    assert not seen["wrong"], seen
    assert not seen["odd"], seen
    assert seen["checks"] == threads * 5 and not seen["failed checks"], seen
    # A connection's descriptors and the session's threads go with it.
    assert seen["after"][0] <= seen["before"][0] and seen["after"][1] <= seen["before"][1], seen
