"""Requests no call waits for (async sets, asyncGetAsEvent, the sets of a
list), sent by the hundred thousand without reading anything in between.

The server answers each and stops reading while its answers back up; a
session that only writes then waits for ever. Past 65,535 requests their
references come round again, and an answer still on its way must not be
taken for the reply of the new request under the same reference. And what
answers them must not pile up in the session."""
import json
import os
import subprocess
import sys

import pytest

from conftest import SimServer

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
