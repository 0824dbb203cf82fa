"""Fixtures: the simulated data server as a subprocess on a free port, and
server objects connected to it."""
import os
import queue
import subprocess
import threading

import pytest

START_TIMEOUT_S = 10.0
STOP_TIMEOUT_S = 10.0


def _simserver_program():
    program = os.environ.get("QORVEX_SIMSERVER")
    if not program or not os.path.exists(program):
        pytest.fail("QORVEX_SIMSERVER must name the simserver program (set by ctest)")
    return program


class SimServer:
    def __init__(self, *args):
        self.process = subprocess.Popen([_simserver_program(), "--port", "0", *args],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        lines = queue.Queue()
        threading.Thread(target=lambda: lines.put(self.process.stdout.readline()), daemon=True).start()
        try:
            first = lines.get(timeout=START_TIMEOUT_S)
        except queue.Empty:
            self.stop()
            pytest.fail("simserver printed no port in time")
        if not first.strip().isdigit():
            self.stop()
            pytest.fail(f"simserver did not start: {first!r}")
        self.port = int(first)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=STOP_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=STOP_TIMEOUT_S)


@pytest.fixture(scope="session")
def server():
    s = SimServer()
    yield s
    s.stop()


@pytest.fixture(scope="session")
def core():
    import qorvex.core
    return qorvex.core


@pytest.fixture
def daq(core, server):
    d = core.qxDAQServer("127.0.0.1", server.port, 6)
    yield d
    del d


DEV = "dev2345"
