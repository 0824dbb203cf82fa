"""Through an orchestrator a call waits at most 20 s for the server, also
the first subscribe of a device, which reads the device's information with
the subscription: a stopped server ends the whole call within that bound,
not each of its reads in turn."""
import os
import signal
import time

import pytest

from conftest import Orchestrated
from process_stop import stop_process

DEV = "dev2345"
# The README's bound for a call through an orchestrator, and what a busy
# machine may add to it; each read waited 20 s before (100 s in all).
CALL_BOUND_S = 20.0
SLACK_S = 8.0


@pytest.fixture
def stopped_later():
    s = Orchestrated("--device", f"BriskLI:{DEV}")
    yield s
    os.kill(s.process.pid, signal.SIGCONT)
    s.stop()


def test_the_first_subscribe_of_a_device_ends_within_the_bound_when_the_server_stopped(core, stopped_later):
    daq = core.qxDAQServer("127.0.0.1", stopped_later.port, 6)
    daq.setInt(f"/{DEV}/demods/0/enable", 1)
    stop_process(stopped_later.process.pid)
    started = time.monotonic()
    with pytest.raises(core.errors.TimeoutError):
        daq.subscribe(f"/{DEV}/demods/0/sample")
    took = time.monotonic() - started
    print(f"\nfirst subscribe with the server stopped: {took:.1f} s")
    assert took < CALL_BOUND_S + SLACK_S
