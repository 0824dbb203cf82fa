"""Fixtures: the simulated data server as a subprocess on a free port, and
server objects connected to it."""
import json
import os
import queue
import signal
import socket
import subprocess
import sys
import threading
import time

import pytest

import sanitizer_spawn

if os.environ.get(sanitizer_spawn.PRELOAD_VARIABLE):
    sanitizer_spawn.install(os.environ[sanitizer_spawn.PRELOAD_VARIABLE])

START_TIMEOUT_S = 10.0
STOP_TIMEOUT_S = 10.0


def _simserver_program():
    program = os.environ.get("QORVEX_SIMSERVER")
    if not program or not os.path.exists(program):
        pytest.fail("QORVEX_SIMSERVER must name the simserver program (set by ctest)")
    return program


def wait_until(condition, limit, step=0.02, *, what=None):
    """Whether `condition()` became true within `limit` seconds. Given `what`
    (what is awaited), a time-out fails the test with it instead; a callable
    `what` is asked at the time-out, so that it can say how far things got."""
    deadline = time.monotonic() + limit
    while not condition():
        if time.monotonic() > deadline:
            if what is None:
                return False
            pytest.fail(f"timed out after {limit} s waiting for {what() if callable(what) else what}")
        time.sleep(step)
    return True


def first_line(process, timeout):
    """The first line `process` writes to its standard output ("" when it
    closes that without one); None when none came within `timeout` seconds.
    The reading thread outlives a time-out and ends with the process."""
    lines = queue.Queue()
    threading.Thread(target=lambda: lines.put(process.stdout.readline()), daemon=True).start()
    try:
        return lines.get(timeout=timeout)
    except queue.Empty:
        return None


class PeerProcess:
    """A stand-in peer script (one of the *_peer.py) run with `args` as a
    process of its own; `port` is the one it printed first."""

    def __init__(self, script, *args):
        self.process = subprocess.Popen([sys.executable, script, *map(str, args)], stdout=subprocess.PIPE, text=True)
        line = first_line(self.process, START_TIMEOUT_S)
        assert line, "the peer did not start"
        self.port = int(line)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=START_TIMEOUT_S)


@pytest.fixture
def peer_processes():
    """Starts PeerProcess(script, *args) on call; stops each after the test."""
    started = []

    def start(script, *args):
        started.append(PeerProcess(script, *args))
        return started[-1]

    yield start
    for p in started:
        p.stop()


def server_child_result(server, arguments, steps, limit):
    """Runs a child against `server` (stdin, stdout and stderr piped) through
    a conversation: for each (line, sig) of `steps` the child writes `line`,
    the server gets `sig` and the child a line in answer; then its last line
    is its JSON result. Returns that result, or a text saying what went
    wrong. The child and the server (let go on first) end in any case."""
    child = subprocess.Popen([sys.executable, *arguments], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        for expected, sig in steps:
            line = first_line(child, limit)
            if line is None or line.strip() != expected:
                child.kill()
                child.wait(timeout=limit)
                return f"expected {expected!r}, got {line!r}; exit status {child.returncode}: " \
                       f"{child.stderr.read()[-2000:]}"
            server.process.send_signal(sig)
            if sig == signal.SIGKILL:
                server.process.wait(timeout=limit)
            child.stdin.write("\n")
            child.stdin.flush()
        out, err = child.communicate(timeout=limit)
        if child.returncode != 0:
            return f"exit status {child.returncode}: {err[-2000:]}"
        return json.loads(out.strip().splitlines()[-1])
    except (subprocess.TimeoutExpired, ValueError, IndexError) as error:
        return f"{type(error).__name__}: {error}"
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        server.process.send_signal(signal.SIGCONT)
        server.stop()


# Ports given to servers started on port 0, each held for the rest of the run.
_held_ports = {}


def _held_port():
    """A free port on 127.0.0.1 that stays this run's. A socket bound to it
    (with SO_REUSEADDR, never listening) keeps other processes' binds and
    outgoing connections off it, while the simulated server, whose listeners
    all set SO_REUSEADDR, binds beside it. A server killed and started again
    on the same port then finds it free, however busy the machine: without
    the hold, another test's connection could take the port in between."""
    holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    holder.bind(("127.0.0.1", 0))
    port = holder.getsockname()[1]
    _held_ports[port] = holder
    return port


class SimServer:
    def __init__(self, *args, port=0, stdin=None):
        if port == 0:
            port = _held_port()
        self.process = subprocess.Popen([_simserver_program(), "--port", str(port), *args], stdin=stdin,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self._lines = queue.Queue()
        threading.Thread(target=self._read_lines, daemon=True).start()
        first = self.read_line(START_TIMEOUT_S)
        if first is None:
            self.stop()
            pytest.fail(f"simserver printed no port in time{self._stderr_text()}")
        if not first.strip().isdigit():
            self.stop()
            pytest.fail(f"simserver did not start: {first!r}{self._stderr_text()}")
        self.port = int(first)

    def _stderr_text(self):
        """What a stopped server wrote to its standard error, for a failure message."""
        if self.process.poll() is None:
            return ""
        try:
            text = self.process.stderr.read().strip()
        except ValueError:  # closed
            return ""
        return f"; its standard error: {text!r}" if text else ""

    def _read_lines(self):
        for line in self.process.stdout:
            self._lines.put(line)
        self._lines.put("")

    def read_line(self, timeout):
        """The next line of standard output; None when none came in time."""
        try:
            return self._lines.get(timeout=timeout)
        except queue.Empty:
            return None

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=STOP_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=STOP_TIMEOUT_S)


def interrupt_child(args, ready_timeout=20.0, into_call=0.5, exit_timeout=20.0):
    """Runs a child program that prints "waiting" when it enters a blocking
    call and its outcome as JSON on its last line; sends it SIGINT half a
    second into the call (which must still be blocked then). Returns the
    outcome and the monotonic time the signal was sent."""
    child = subprocess.Popen([sys.executable, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        ready = first_line(child, ready_timeout)
        if ready is None:
            pytest.fail("the child never got into its blocking call")
        assert ready.strip() == "waiting", child.stderr.read() if not ready else ready
        with pytest.raises(subprocess.TimeoutExpired):
            child.wait(timeout=into_call)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=exit_timeout)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 0, err
    return json.loads(out.strip().splitlines()[-1]), sent

def device_args(family, devices):
    """simserver options simulating each of the comma-separated `devices` as `family`."""
    return [arg for d in devices.split(",") for arg in ("--device", f"{family}:{d}")]


class Orchestrated(SimServer):
    """simserver behind an orchestrator on `port` (0: a free one): its
    sessions run over the broker and Cap'n Proto."""

    def __init__(self, *args, port=0):
        super().__init__("--orchestrator", *args, port=port)
        self.read_line(START_TIMEOUT_S)  # binmsg port
        self.read_line(START_TIMEOUT_S)  # kernel ports

    def kill(self, wait=True):
        self.process.kill()
        if wait:
            self.process.wait(timeout=START_TIMEOUT_S)


@pytest.fixture(scope="session", autouse=True)
def stand_in_home(tmp_path_factory):
    """A temporary folder stands in for the user's home: the library's user
    data folder (the AWG module's default tree, compile_cadl's wave path)
    lands there, never in the real home. The library takes the home from the
    password database, so pointing HOME elsewhere would not do."""
    home = tmp_path_factory.mktemp("home")
    previous = os.environ.get("QORVEX_TEST_HOME")
    os.environ["QORVEX_TEST_HOME"] = str(home)
    yield home
    if previous is None:
        del os.environ["QORVEX_TEST_HOME"]
    else:
        os.environ["QORVEX_TEST_HOME"] = previous


@pytest.fixture
def servers():
    """Servers a test starts (it appends them); stopped after the test."""
    started = []
    yield started
    for s in started:
        s.stop()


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
