"""A session that polled a stream outlives its server (SIGKILL): a call
raises ConnectionError; connect() while nothing listens raises it too, also
right after the kill; once the server is back on the same port, connect(),
subscribe and poll work on the same server object, with nothing kept from
the connection before, also after a connect() that failed while the server
was down, and when the server comes back speaking the other protocol. Over
binmsg and over the orchestrator. The session
runs in a child process of its own, so that a crash is a failed case."""
import json
import os
import subprocess
import sys

import pytest

from conftest import START_TIMEOUT_S, Orchestrated, SimServer, first_line

CHILD = os.path.join(os.path.dirname(__file__), "session_after_server_loss.py")
LINE_TIMEOUT_S = 30.0
KINDS = {"binmsg": SimServer, "orchestrator": Orchestrated}


def start(kind, port=0):
    return KINDS[kind](port=port)


def kill(server, wait):
    server.process.kill()
    if wait:
        server.process.wait(timeout=START_TIMEOUT_S)


class Child:
    def __init__(self, port, scenario):
        self.process = subprocess.Popen([sys.executable, CHILD, str(port), scenario], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)

    def expect(self, text):
        line = first_line(self.process, LINE_TIMEOUT_S)
        assert line is not None and line.strip() == text, f"child said {line!r} (exit {self.process.poll()})"

    def say(self, text):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()

    def report(self):
        line = first_line(self.process, LINE_TIMEOUT_S)
        status = self.process.wait(timeout=LINE_TIMEOUT_S)
        assert status == 0 and line, f"child ended with status {status} after {line!r}"
        return json.loads(line)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=START_TIMEOUT_S)


# (scenario, whether the kill waits until the server is gone)
CASES = [("get-then-connect", True), ("connect-at-once", True), ("connect-at-once", False),
         ("connect-while-dead", True)]
# (kind before the kill, kind after the restart)
KIND_PAIRS = [(k, k) for k in sorted(KINDS)] + [("binmsg", "orchestrator"), ("orchestrator", "binmsg")]


@pytest.mark.parametrize("kind,kind_after", KIND_PAIRS, ids=[f"{a}-{b}" for a, b in KIND_PAIRS])
@pytest.mark.parametrize("scenario,reaped", CASES)
def test_connect_after_the_server_came_back_streams_again(kind, kind_after, scenario, reaped, servers):
    servers.append(start(kind))
    port = servers[0].port
    child = Child(port, scenario)
    try:
        child.expect("polled")
        kill(servers[-1], reaped)
        child.say("killed")
        if scenario == "connect-while-dead":
            # A slow child would otherwise connect to the server started again.
            child.expect("tried")
        if not reaped:
            servers[-1].process.wait(timeout=START_TIMEOUT_S)
        servers.append(start(kind_after, port))
        child.say("restarted")
        seen = child.report()
    finally:
        child.stop()
    assert seen["before"] > 0
    if scenario == "get-then-connect":
        assert seen["get"].startswith("ConnectionError"), seen
    if scenario == "connect-while-dead":
        assert seen["dead"].startswith("ConnectionError"), seen
    assert seen["connect"] == "ok", seen
    assert seen["stream"] == "ok", seen
    assert seen["after"] > 0 and seen["increasing"], seen


@pytest.mark.parametrize("kind", sorted(KINDS))
@pytest.mark.parametrize("reaped", [True, False])
def test_connect_to_a_dead_server_raises_connection_error(kind, reaped, servers):
    servers.append(start(kind))
    child = Child(servers[0].port, "dead")
    try:
        child.expect("polled")
        kill(servers[-1], reaped)
        child.say("killed")
        seen = child.report()
    finally:
        child.stop()
    assert seen["connect"].startswith("ConnectionError"), seen
