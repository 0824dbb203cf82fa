"""A poll that raises on sample loss raises a loss once, the poll that met it;
the polls that go on from its samples return them, the loss flagged, and
raise only for loss of their own. Over real sockets, a relay between the
server and the client leaves out one frame of the stream."""
import time

import numpy as np
import pytest

from conftest import SimServer
from fault_relay import FaultRelay

DEV = "dev2345"
CLOCKBASE = 1.8e9
PATH = f"/{DEV}/demods/0/sample"
FILL, THROW, DETECT = 0x1, 0x4, 0x8
# Polls of 0.1 s until the left-out frame's gap has come.
POLLS_TO_MEET_A_GAP = 30


@pytest.fixture
def relayed():
    server = SimServer("--max-lag", "60")
    relay = FaultRelay(server.port)
    yield relay
    relay.stop()
    server.stop()


def poll_until_raised(daq, flags):
    """The samples returned before the poll that raised, and its error."""
    returned = []
    for _ in range(POLLS_TO_MEET_A_GAP):
        try:
            returned.append(daq.poll(0.1, 100, flags, True)[PATH])
        except Exception as error:  # noqa: BLE001 - the loss error is checked by its text
            assert "Sample loss" in str(error), str(error)
            return returned, error
    pytest.fail("no poll raised for the left-out frame")


@pytest.mark.parametrize("flags", [DETECT | THROW, DETECT | FILL | THROW], ids=["detect", "fill"])
def test_a_loss_is_raised_by_the_poll_that_met_it_and_by_no_poll_after(core, relayed, flags):
    daq = core.qxDAQServer("127.0.0.1", relayed.port, 6)
    daq.setInt(f"/{DEV}/demods/0/enable", 1)
    period = round(CLOCKBASE / daq.syncSetDouble(f"/{DEV}/demods/0/rate", 2000.0))
    daq.subscribe(PATH)
    try:
        last = int(daq.poll(0.2, 100, flags, True)[PATH]["timestamp"][-1])
        for round_ in range(2):
            relayed.skip_next_frame(PATH)
            before, _ = poll_until_raised(daq, flags)
            assert relayed.stats()["skipped"] == round_ + 1
            for node in before:
                last = int(node["timestamp"][-1]) if len(node["timestamp"]) else last
            # The polls after it raise nothing: the first returns the samples
            # the raising poll took, with the gap flagged (filled when asked).
            after = [daq.poll(0.1, 100, flags, True)[PATH] for _ in range(3)]
            assert [bool(node["time"]["dataloss"]) for node in after] == [True, False, False]
            stamps = np.concatenate([[last]] + [np.asarray(node["timestamp"], dtype=np.int64) for node in after])
            steps = np.diff(stamps)
            if flags & FILL:
                assert np.all(steps == period)
            else:
                assert np.count_nonzero(steps != period) == 1 and np.all(steps % period == 0)
            last = int(stamps[-1])
    finally:
        daq.unsubscribe("*")


QUEUE_LIMIT = 1 << 20  # bytes of unpolled stream data the client may keep
UNPOLLED_S = 1.0  # reads without a poll in between, 6 MB of samples
STARTING_POLLS = 100


@pytest.mark.parametrize("flags", [DETECT | THROW, DETECT | FILL | THROW], ids=["detect", "fill"])
def test_data_dropped_unpolled_is_raised_and_flagged_by_the_polls_that_meet_it(core, monkeypatch, flags):
    monkeypatch.setenv("QORVEX_RECEIVE_QUEUE_LIMIT", str(QUEUE_LIMIT))
    server = SimServer()
    try:
        daq = core.qxDAQServer("127.0.0.1", server.port, 6)
        daq.setInt(f"/{DEV}/demods/0/enable", 1)
        period = round(CLOCKBASE / daq.syncSetDouble(f"/{DEV}/demods/0/rate", 1e5))
        daq.subscribe(PATH)
        for _ in range(STARTING_POLLS):
            got = daq.poll(0.05, 100, flags, True)
            if PATH in got and len(got[PATH]["timestamp"]):
                break
        else:
            pytest.fail("the stream never came")
        last = int(got[PATH]["timestamp"][-1])
        # Each read waits for its reply and so drains the stream into the
        # receive queue, past its bound: the oldest frames go.
        deadline = time.monotonic() + UNPOLLED_S
        while time.monotonic() < deadline:
            daq.getDouble(f"/{DEV}/system/sim/double")
        daq.syncSetInt(f"/{DEV}/demods/0/enable", 0)
        # The raw samples' append raises on the gap; the poll after returns
        # the samples taken, the loss flagged; the polls after are whole.
        with pytest.raises(Exception, match="Sample loss"):
            daq.poll(0.0, 0, flags, True)
        after = [daq.poll(0.0, 0, flags, True)[PATH] for _ in range(3)]
        assert [bool(node["time"]["dataloss"]) for node in after] == [True, False, False]
        stamps = np.concatenate([[last]] + [np.asarray(node["timestamp"], dtype=np.int64) for node in after])
        steps = np.diff(stamps)
        # One gap (or what a fill left of it), on the stream's grid.
        assert np.count_nonzero(steps != period) <= 1 and np.all(steps > 0) and np.all(steps % period == 0)
    finally:
        server.stop()
