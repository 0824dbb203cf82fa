"""Ctrl-C during a long compile_cadl: the compile stops and the call ends with
the signal handler's exception soon after, instead of once the whole compile
is done; the interpreter compiles again as before. Each case runs
interrupted_compile.py in a process of its own."""
import json
import os
import signal
import subprocess
import sys
import time

import pytest

from conftest import first_line

CHILD = os.path.join(os.path.dirname(__file__), "interrupted_compile.py")
READY_TIMEOUT_S = 20.0
INTO_CALL_S = 0.5
# The child's compile runs for well over ten seconds undisturbed; a stopped
# one ends within a wait slice and the compiler's next look at its flag.
INTERRUPT_BOUND_S = 5.0
EXIT_TIMEOUT_S = 120.0


@pytest.mark.parametrize("handler", ["default", "own"])
def test_ctrl_c_ends_a_long_compile(handler):
    child = subprocess.Popen([sys.executable, CHILD, handler], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
    try:
        ready = first_line(child, READY_TIMEOUT_S)
        if ready is None:
            pytest.fail("the child never got into its compile")
        assert ready.strip() == "waiting", child.stderr.read() if not ready else ready
        with pytest.raises(subprocess.TimeoutExpired):
            child.wait(timeout=INTO_CALL_S)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=EXIT_TIMEOUT_S)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 0, err
    result = json.loads(out.strip().splitlines()[-1])
    assert result["outcome"] == "interrupted"
    assert result["caught"] - sent < INTERRUPT_BOUND_S
    assert result["same_after"]
