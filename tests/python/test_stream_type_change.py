"""One of eight demodulator streams comes as another value type (a whole,
well-formed frame of doubles with timestamp), rewritten by the fault relay
between the session and the simulated server (each a process of its own),
from the middle of the stream or from its first frame. The bad frames cost
their own path only: one poll raises an error that names the path and both
value types, every other poll returns the other seven paths' samples without
a gap, and once the path's frames are right again they are taken (a first
frame of the wrong type is never adopted), their gap flagged as data loss."""
import numpy as np
import pytest

from conftest import DEV, SimServer
from fault_relay import FaultRelay

PATHS = [f"/{DEV}/demods/{k}/sample" for k in range(8)]
BAD = PATHS[3]
RATE = 2000.0
CLOCKBASE = 1.8e9
DETECT = 0x8
POLLS = 12


@pytest.fixture
def relayed(core):
    server = SimServer()
    relay = FaultRelay(server.port)
    daq = core.qxDAQServer("127.0.0.1", relay.port, 6)
    for k in range(len(PATHS)):
        daq.setInt(f"/{DEV}/demods/{k}/enable", 1)
        daq.syncSetDouble(f"/{DEV}/demods/{k}/rate", RATE)
    yield daq, relay
    del daq
    relay.stop()
    server.stop()


def timestamps(node):
    return np.asarray(node["timestamp"], dtype=np.int64)


@pytest.mark.parametrize("from_first_frame", [False, True], ids=["mid-stream", "first-frame"])
def test_a_path_of_another_value_type_costs_only_its_own_samples(core, relayed, from_first_frame):
    daq, relay = relayed
    period = CLOCKBASE / RATE
    last = {}
    if from_first_frame:
        relay.retype_stream(BAD)
    daq.subscribe(PATHS)
    if not from_first_frame:
        first = daq.poll(0.3, 100, DETECT, True)
        assert BAD in first
        relay.retype_stream(BAD)
    errors, results = [], []
    for _ in range(POLLS):
        try:
            results.append(daq.poll(0.1, 100, DETECT, True))
        except core.errors.CoreError as error:
            errors.append(str(error))
    assert relay.stats()["retyped"] > 0
    assert len(errors) == 1, errors
    for part in (BAD, "32 (double with timestamp)", "3 (demodulator sample)"):
        assert part in errors[0], errors[0]
    assert len(results) == POLLS - 1
    for data in results:
        for path in PATHS:
            # On a busy machine a short poll may end before a path's next
            # frame: what counts is that nothing of it is lost across polls.
            if path == BAD or path not in data:
                continue
            ts = timestamps(data[path])
            assert ts.size > 0
            steps = np.diff(np.concatenate(([last[path]], ts)) if path in last else ts)
            assert np.all(steps > 0) and np.all(steps < period * 1.5), f"{path}: a gap or a repeat"
            assert not data[path]["time"]["dataloss"], path
            last[path] = int(ts[-1])
    assert set(last) == set(PATHS) - {BAD}, "a path of the right type never reached a poll"
    # The path's frames of the wrong type never reached a poll: what a poll
    # holds of it are demodulator samples of before.
    held = [data[BAD] for data in results if BAD in data]
    assert all("x" in node for node in held)
    if from_first_frame:
        assert not held

    relay.clear()
    back = daq.poll(0.5, 100, DETECT, True)
    assert BAD in back, "the path's right frames are refused"
    ts = timestamps(back[BAD])
    assert ts.size > 0 and np.all(np.diff(ts) > 0)
    assert "x" in back[BAD] and "y" in back[BAD]
    if not from_first_frame:
        assert back[BAD]["time"]["dataloss"], "the gap of the refused frames is not flagged"
