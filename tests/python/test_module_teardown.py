"""Dropping a module whose thread is blocked on a server that stopped
answering, with and without clear(), then the server object: the thread ends
once the server is gone, and nothing crashes. Each case runs
dropped_module.py in a process of its own."""
import json
import os
import subprocess
import sys

import pytest

from conftest import SimServer, first_line

CHILD = os.path.join(os.path.dirname(__file__), "dropped_module.py")
# The module calls wait 5 s for their worker and a join 10 s; these bounds
# only keep a broken test from hanging.
DROPPED_TIMEOUT_S = 60.0
EXIT_TIMEOUT_S = 90.0


@pytest.mark.parametrize("how", ["clear", "drop"])
def test_a_module_blocked_on_a_stalled_server_is_dropped_without_a_crash(how):
    server = SimServer()
    child = subprocess.Popen([sys.executable, CHILD, str(server.port), str(server.process.pid), how],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        line = first_line(child, DROPPED_TIMEOUT_S)
        if line is None:
            pytest.fail("the child never dropped its module")
        if not line:
            child.wait(timeout=EXIT_TIMEOUT_S)
            pytest.fail(f"the child ended with status {child.returncode} before the server went: {child.stderr.read()}")
        assert line.strip() == "dropped", line + child.stderr.read()
        server.process.kill()
        server.process.wait(timeout=DROPPED_TIMEOUT_S)
        out, err = child.communicate("\n", timeout=EXIT_TIMEOUT_S)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        server.stop()
    assert child.returncode == 0, f"exit status {child.returncode}: {err}"
    result = json.loads(out.strip().splitlines()[-1])
    assert result["subscribe"] == "Timeout during subscribe in sweep module."
    if how == "clear":
        # The clear gives the thread's waits up instead of timing out its join.
        assert result["clear"] is None
    assert result["thread_ended"]
