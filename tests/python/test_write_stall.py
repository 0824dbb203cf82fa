"""A request larger than the socket buffers of both sides, sent to a server
whose process is stopped: the write takes nothing more. The call must end
with TimeoutError after the reply wait (it waited for ever); part of its
frame went out, so the connection is lost: the next call says so, and
connect() reaches the server started again on the same port."""
import json
import os
import select
import signal
import subprocess
import sys
import time

import pytest

from conftest import SimServer
from process_stop import stop_process

CHILD = os.path.join(os.path.dirname(__file__), "write_stall_child.py")
REPLY_WAIT_MS = 15000  # the library's own wait
# Bounds only: each child waits one reply time-out, all side by side.
READY_S = 60.0
DONE_S = 120.0
CASES = {
    "setVector": "setVector of '/dev2345/awgs/0/waveform/waves/0'",
    "setString": "setString of '/dev2345/system/sim/string'",
}


def line_within(child, deadline):
    readable, _, _ = select.select([child.stdout], [], [], max(0.0, deadline - time.monotonic()))
    return child.stdout.readline() if readable else None


@pytest.fixture(scope="module")
def stalled_calls():
    """Every case's outcomes: each child makes its request to one stopped server."""
    server = SimServer()
    port = server.port
    children = {}
    try:
        for case in CASES:
            children[case] = subprocess.Popen([sys.executable, CHILD, str(port), case], stdin=subprocess.PIPE,
                                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + READY_S
        for case, child in children.items():
            assert (line_within(child, deadline) or "").strip() == "ready", f"{case}: {child.stderr.read()[-2000:]}"
        stop_process(server.process.pid)
        for child in children.values():
            child.stdin.write("go\n")
            child.stdin.flush()
        seen = {}
        deadline = time.monotonic() + DONE_S
        for case, child in children.items():
            line = line_within(child, deadline)
            if line is None:
                pytest.fail(f"{case} to a stopped server did not end within {DONE_S} s")
            seen[case] = json.loads(line)
        server.process.send_signal(signal.SIGCONT)
        server.process.kill()
        server.process.wait()
        server = SimServer(port=port)
        for child in children.values():
            child.stdin.write("restarted\n")
            child.stdin.flush()
        deadline = time.monotonic() + DONE_S
        for case, child in children.items():
            line = line_within(child, deadline)
            assert line, f"{case}: {child.stderr.read()[-2000:]}"
            seen[case].update(json.loads(line))
        yield seen
    finally:
        for child in children.values():
            child.kill()
            child.wait()
        if server.process.poll() is None:
            server.process.send_signal(signal.SIGCONT)
        server.stop()


@pytest.mark.parametrize("case", list(CASES))
def test_a_request_a_stopped_server_never_reads_times_out_and_the_connection_goes(stalled_calls, case):
    seen = stalled_calls[case]
    call = seen["call"]
    assert (call["class"], call["code"]) == ("TimeoutError", 0x800D), call
    start = f"Command timed out. The data server read nothing of the request of {CASES[case]} for "
    assert call["text"].startswith(start), call["text"]
    assert call["text"].endswith(" ms; it went out only in part, so the connection was closed. "
                                 "Connect again to go on."), call["text"]
    waited = int(call["text"][len(start):].split(" ms;")[0])
    assert waited >= REPLY_WAIT_MS
    following = seen["next"]
    assert following["class"] == "ConnectionError", following
    assert "the connection was lost (the server read nothing of a request for " in following["text"]
    assert seen["again"] == {"class": None}
