"""Requests no call waits for (async sets, asyncGetAsEvent, the sets of a
list), sent by the hundred thousand without reading anything in between.

The server answers each and stops reading while its answers back up; a
session that only writes then waits for ever. Past 65,535 requests their
references come round again, and an answer still on its way must not be
taken for the reply of the new request under the same reference. And what
answers them must not pile up in the session."""
import json
import os
import queue
import signal
import subprocess
import sys
import threading

import pytest

from conftest import SimServer
from process_stop import stop_process

CHILD = os.path.join(os.path.dirname(__file__), "unwaited_flood.py")
DEV = "dev4100"
# More requests than references, and far more answers than the socket
# buffers of both sides hold.
COUNT = 150_000
# Each request kept would hold at least 200 bytes; what the receive buffers
# hold from one moment to the next differs by up to about 10 MB.
GROWTH_LIMIT = COUNT * 100
# What asyncGetAsEvent asks for is kept for the next poll, within the
# receive queue's bound: it must be there, not gone.
KEPT_FOR_POLLS = {"asyncGetAsEvent"}
# Bounds only: a flood takes a few seconds.
CHILD_LIMIT_S = 240


@pytest.fixture(scope="module")
def varn_server():
    server = SimServer("--device", f"VarnLI:{DEV}")
    yield server
    server.stop()


@pytest.mark.parametrize("kind", ["asyncSetInt", "asyncSetInt missing", "asyncSetDouble", "asyncSetString",
                                  "asyncGetAsEvent", "set list"])
def test_a_flood_of_unwaited_requests_ends_and_every_later_call_gets_its_own_reply(varn_server, kind):
    try:
        done = subprocess.run([sys.executable, CHILD, str(varn_server.port), DEV, kind, str(COUNT)],
                              capture_output=True, text=True, timeout=CHILD_LIMIT_S)
    except subprocess.TimeoutExpired:
        pytest.fail(f"{COUNT} {kind} requests did not end within {CHILD_LIMIT_S} s")
    assert done.returncode == 0, done.stderr[-4000:]
    result = json.loads(done.stdout.strip().splitlines()[-1])
    assert result["own"] == 5
    assert result["missing"] == "NotFoundError"
    assert f"/{DEV}/demods/0/sample" in result["polled"]
    if kind in KEPT_FOR_POLLS:
        assert f"/{DEV}/demods/0/order" in result["polled"]
    else:
        assert result["grown"] < GROWTH_LIMIT, f"the session grew by {result['grown']} bytes over {COUNT} requests"


@pytest.mark.parametrize("size, refused", [(70_001, [500]), (70_001, [10, 900]), (200_001, [100])],
                         ids=["one refused", "two refused", "three times round"])
def test_a_transaction_longer_than_the_references_go_leaves_no_reply_for_the_next_call(core, varn_server, size,
                                                                                        refused):
    daq = core.qxDAQServer("127.0.0.1", varn_server.port, 6)
    pairs = [(f"/{DEV}/demods/1/rate", 1000.0 + k % 10) for k in range(size - 1)]
    for k in refused:
        pairs[k] = (f"/{DEV}/demods/0/sample", 1)  # read-only
    pairs.append((f"/{DEV}/demods/0/order", 6))
    with pytest.raises(core.errors.ReadOnlyError):
        daq.set(pairs)
    # Before: the first get took a set's late reply ("Command failed
    # internally."), or raised the transaction's second error again.
    assert [daq.getInt(f"/{DEV}/demods/0/order") for _ in range(3)] == [6, 6, 6]


def test_ctrl_c_ends_a_flood_to_a_server_that_stopped_reading(varn_server):
    child = subprocess.Popen([sys.executable, CHILD, str(varn_server.port), DEV, "stalled"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(line) for line in child.stdout] + [lines.put("")],
                     daemon=True).start()
    stopped = False
    try:
        assert lines.get(timeout=60), child.stderr.read()
        stop_process(varn_server.process.pid)
        stopped = True
        # The flood stops once both sides' buffers are full: no count for a second.
        while True:
            try:
                line = lines.get(timeout=1.0)
            except queue.Empty:
                break
            assert line, child.stderr.read()
        child.send_signal(signal.SIGINT)
        # Before: the write waited, deaf to Ctrl-C, until the server ran again.
        try:
            interrupted = json.loads(lines.get(timeout=10))
        except queue.Empty:
            pytest.fail("Ctrl-C did not end a write the server stopped reading")
        assert "interrupted" in interrupted
        os.kill(varn_server.process.pid, signal.SIGCONT)
        stopped = False
        assert json.loads(lines.get(timeout=60)) == {"own": 4}
        assert child.wait(timeout=60) == 0
    finally:
        if stopped:
            os.kill(varn_server.process.pid, signal.SIGCONT)
        if child.poll() is None:
            child.kill()
            child.wait()
