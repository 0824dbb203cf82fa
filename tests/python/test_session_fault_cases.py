"""Fixed cases of what the randomized session test (test_session_stateful.py)
met through the fault relay: each call gets its own result, and a failed or
interrupted call leaves nothing behind for the next one."""
import threading

import pytest

from conftest import DEV, SimServer
from ctrl_c import CtrlCAfter
from fault_relay import FaultRelay

SAMPLES = [f"/{DEV}/demods/{k}/sample" for k in range(4)]
MISSING = f"/{DEV}/demods/0/nosuchnode"
DOUBLE = f"/{DEV}/auxouts/0/offset"
STRING = f"/{DEV}/system/sim/string"
READ_ONLY = f"/{DEV}/system/properties/timebase"
DETECT = 0x8
CLOCKBASE = 1.8e9


@pytest.fixture(scope="module")
def upstream():
    s = SimServer("--max-lag", "60")
    yield s
    s.stop()


@pytest.fixture
def relay(upstream):
    r = FaultRelay(upstream.port)
    yield r
    r.stop()


@pytest.fixture
def session(core, relay):
    daq = core.qxDAQServer("127.0.0.1", relay.port, 6)
    for k in range(len(SAMPLES)):
        daq.setInt(f"/{DEV}/demods/{k}/enable", 1)
    yield daq
    relay.clear()
    daq.unsubscribe("*")


def interrupted_after(seconds, call):
    """Runs `call` with Ctrl-C (KeyboardInterrupt) due after `seconds`; True
    when it came."""
    try:
        with CtrlCAfter(seconds):
            call()
    except KeyboardInterrupt:
        return True
    return False


FAULTS = {
    "duplicated replies": lambda r: r.duplicate_next_reply(),
    "reordered replies": lambda r: r.reorder_next_replies(),
    "single-byte writes": lambda r: r.split(4000),
    "stall": lambda r: r.stall(0.3),
    "delay": lambda r: r.delay(0.005),
}


@pytest.mark.parametrize("fault", FAULTS.values(), ids=FAULTS.keys())
def test_calls_get_their_own_results_through_a_misbehaving_link(session, relay, fault):
    for n in range(3):
        fault(relay)
        value = 0.25 + n / 8
        session.setDouble(DOUBLE, value)
        text = f"value {n}"
        session.setString(STRING, text)
        assert session.getDouble(DOUBLE) == value
        assert session.getString(STRING) == text
    fault(relay)
    session.subscribe(SAMPLES)
    polled = session.poll(0.2, 500, DETECT, True)
    assert set(polled) == set(SAMPLES)


def test_failed_subscribe_leaves_no_samples_of_the_paths_it_undid(session, relay):
    # Slow replies: the later paths stream for a while before they are undone.
    relay.delay(0.02)
    with pytest.raises(RuntimeError, match="not found"):
        session.subscribe([SAMPLES[0], MISSING] + SAMPLES[1:])
    relay.clear()
    polled = session.poll(0.1, 500, DETECT, True)
    assert set(polled) == {SAMPLES[0]}


def interrupted_while_stalled(session, relay):
    relay.stall(0.5)
    assert interrupted_after(0.1, lambda: session.setDouble(READ_ONLY, 1.0))


def answered_twice(session, relay):
    relay.duplicate_next_reply()
    with pytest.raises(RuntimeError, match="read-only"):
        session.setDouble(READ_ONLY, 1.0)


LATE_ERRORS = {"set interrupted by Ctrl-C": interrupted_while_stalled, "error reply duplicated": answered_twice}


@pytest.mark.parametrize("refused_set", LATE_ERRORS.values(), ids=LATE_ERRORS.keys())
def test_late_error_of_a_refused_set_is_not_raised_by_the_next_call(session, relay, refused_set):
    session.setString(STRING, "before")
    refused_set(session, relay)
    assert session.getString(STRING) == "before"


def test_corrupt_frame_costs_only_its_own_samples(session, relay):
    paths = SAMPLES[:2]
    rate = [session.syncSetDouble(p.replace("sample", "rate"), 2000.0) for p in paths][-1]
    period = round(CLOCKBASE / rate)
    session.subscribe(paths)
    first = session.poll(0.2, 500, DETECT, True)
    last = {p: int(first[p]["timestamp"][-1]) for p in paths}
    # Halfway through the poll: samples of both paths have come by then.
    corrupting = threading.Timer(0.25, relay.corrupt_next_stream_frame)
    corrupting.start()
    try:
        with pytest.raises(RuntimeError, match="Corrupted data"):
            session.poll(0.5, 500, DETECT, True)
    finally:
        corrupting.join()
    refused = relay.stats()["last_corrupted"]
    after = session.poll(0.2, 500, DETECT, True)
    missed = {p: round((int(after[p]["timestamp"][0]) - last[p]) / period) - 1 for p in paths}
    # At most the refused frame's own samples go missing, and only on its path.
    allowed = {p: refused["samples"] if p == refused["path"] else 0 for p in paths}
    assert all(0 <= missed[p] <= allowed[p] for p in paths), (missed, allowed)
