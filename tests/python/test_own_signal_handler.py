"""A signal handler of the script's own (one that only counts, one that
prints) while two threads, the main one among them, use one session and one
module: every call returns its own result and nothing hangs, however often
the handler runs (own_signal_handler.py). The server stops now and then so
that signals arrive while calls wait for it."""
import json
import os
import signal
import subprocess
import sys

import pytest

from conftest import SimServer, first_line
from process_stop import stop_process

CHILD = os.path.join(os.path.dirname(__file__), "own_signal_handler.py")
DEV = "dev2345"
SIGNALS = 25
ROUNDS = 200
START_LIMIT_S = 60.0
END_LIMIT_S = 120.0


@pytest.mark.parametrize("handler", ["flag", "print"])
def test_an_own_signal_handler_never_stalls_threads_that_share_a_session(handler):
    server = SimServer("--device", f"VarnLI:{DEV}")
    child = subprocess.Popen([sys.executable, CHILD, str(server.port), handler, str(SIGNALS)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert first_line(child, START_LIMIT_S) == "running\n", child.stderr.read() if child.poll() else ""
        # The waits below pace the stops; each also ends as soon as the child does.
        for _ in range(ROUNDS):
            stop_process(server.process.pid)
            ended = wait(child, 0.08)
            if not ended:
                child.send_signal(signal.SIGINT)
                ended = wait(child, 0.1)
            server.process.send_signal(signal.SIGCONT)
            if ended or wait(child, 0.05):
                break
        out, err = child.communicate(timeout=END_LIMIT_S)
    finally:
        server.process.send_signal(signal.SIGCONT)
        if child.poll() is None:
            child.kill()
            child.communicate()
        server.stop()
    assert child.returncode == 0, err[-20000:]
    result = json.loads(out.strip().splitlines()[-1])
    assert result["handled"] >= SIGNALS and not result["errors"], result


def wait(child, seconds):
    try:
        child.wait(timeout=seconds)
        return True
    except subprocess.TimeoutExpired:
        return False
