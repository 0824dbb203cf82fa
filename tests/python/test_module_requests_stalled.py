"""Requests to a module whose thread waits on a server that stopped
answering (SIGSTOP): a request that timed out may still take effect once the
server answers again, but never after a later request that undoes it."""
import os
import signal

import pytest

from conftest import SimServer
from conftest import wait_until
from sweep_analysis import SWEEP_TIMEOUT_S
from test_sweeper import DEV, resonator_sweeper
from process_stop import stop_process


@pytest.fixture
def stoppable():
    server = SimServer("--speed", "20", "--device", f"VarnLI:{DEV}")
    yield server
    server.process.send_signal(signal.SIGCONT)
    server.stop()


# The sweep finished: the thread takes the execute and waits on the server
# in it. The sweep running: the thread waits on the server in its sweep and
# finds the execute and the finish together once the server answers.
@pytest.mark.parametrize("running", [False, True], ids=["finished", "running"])
def test_a_finish_after_an_execute_that_timed_out_leaves_the_sweep_finished(core, stoppable, running):
    sw = resonator_sweeper(core, stoppable.port)
    try:
        sw.set("endless", 1)
        sw.execute()
        wait_until(lambda: sw.progress()[0] > 0, SWEEP_TIMEOUT_S, what="the sweep to start")
        if not running:
            sw.finish()
        stop_process(stoppable.process.pid)
        with pytest.raises(core.errors.CoreError, match=r"^Timeout during execute in sweep module\.$"):
            sw.execute()
        try:
            sw.finish()
        except core.errors.CoreError as error:  # said so: it takes effect later
            assert str(error) == "Timeout during finish in sweep module."
        os.kill(stoppable.process.pid, signal.SIGCONT)
        # A set waits for the thread's next turn at its requests, which is
        # after the execute has ended and a pending finish was served.
        sw.set("averaging/sample", 3)
        sw.read(True)
        assert sw.finished()
    finally:
        sw.clear()
