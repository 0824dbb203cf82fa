"""What a poll keeps from one call to the next (the samples of a poll that
Ctrl-C or a lost connection ended, where each stream ended) belongs to the
connection and the streams it was received on: a connect() to a server that
came back with another clock, or a sync(), leaves nothing of it to the next
poll, and a jump of the timestamps is followed, so that only real gaps are
flagged or filled. Over real sockets, the server (and the relay that moves
timestamps) in processes of their own."""
import threading

import numpy as np
import pytest

from conftest import START_TIMEOUT_S, Orchestrated, SimServer
from fault_relay import FaultRelay
from session_machine import _Interrupt

DEV = "dev2345"
CLOCKBASE = 1.8e9
PATH = f"/{DEV}/demods/0/sample"
DETECT, FILL = 0x8, 0x1
KINDS = {"binmsg": SimServer, "orchestrator": Orchestrated}
# Device seconds each server run starts at: far apart, so that a column's
# timestamps tell which run they came from.
CLOCKS = {"earlier": (5000.0, 100.0), "later": (100.0, 5000.0)}
RUN_S = 600.0


def start(kind, clock, port=0):
    return KINDS[kind]("--max-lag", "60", "--clock-start", f"{clock:.3f}", port=port)


def stream(daq, rate=2000.0):
    daq.setInt(f"/{DEV}/demods/0/enable", 1)
    applied = daq.syncSetDouble(f"/{DEV}/demods/0/rate", rate)
    daq.subscribe(PATH)
    return round(CLOCKBASE / applied)


def ticks(seconds):
    return int(seconds * CLOCKBASE)


def columns(data):
    return [np.asarray(node["timestamp"], dtype=np.int64) for node in data.values() if len(node["timestamp"])]


# Long enough that Ctrl-C, sent by a process started for it, ends the poll
# on a busy machine too; the poll ends at the Ctrl-C.
INTERRUPTED_POLL_LIMIT_S = 30.0


def interrupted_poll(daq, at, flags):
    outcome, _ = _Interrupt().run(lambda: daq.poll(INTERRUPTED_POLL_LIMIT_S, 100, flags, True), at)
    return outcome


@pytest.mark.parametrize("flags", [DETECT, DETECT | FILL], ids=["detect", "fill"])
@pytest.mark.parametrize("clock", sorted(CLOCKS))
@pytest.mark.parametrize("kind", sorted(KINDS))
def test_a_poll_after_connect_returns_nothing_the_lost_connection_received(core, kind, clock, flags):
    first, second = CLOCKS[clock]
    server = start(kind, first)
    try:
        daq = core.qxDAQServer("127.0.0.1", server.port, 6)
        stream(daq)
        daq.poll(0.1, 100, flags, True)
        # Ctrl-C in the middle of a poll: its samples wait for the next one.
        assert interrupted_poll(daq, 0.2, flags) == "interrupted"
        server.process.kill()
        server.process.wait(timeout=START_TIMEOUT_S)
        server = start(kind, second, port=server.port)
        daq.connect()
        stream(daq)
        window = (ticks(second), ticks(second + RUN_S))
        got = 0
        for _ in range(5):
            for ts in columns(daq.poll(0.1, 100, flags, True)):
                got += ts.size
                assert np.all(np.diff(ts) > 0), "a column steps back"
                outside = ts[(ts < window[0]) | (ts >= window[1])]
                assert outside.size == 0, f"{outside.size} samples of the server run before the connect"
        assert got > 0
    finally:
        server.stop()


def test_polls_beside_restarts_from_a_second_thread_never_join_two_server_runs(core):
    """Another thread restarts the server with another clock and connects
    the session while this one polls: every column holds samples of one
    server run only, in order."""
    clocks = [100.0, 5000.0, 1000.0, 9000.0]
    server = start("binmsg", clocks[0])
    daq = core.qxDAQServer("127.0.0.1", server.port, 6)
    stream(daq)
    done = threading.Event()
    failures = []

    def restarts():
        nonlocal server
        try:
            for clock in clocks[1:]:
                done.wait(0.3)
                server.process.kill()
                server.process.wait(timeout=START_TIMEOUT_S)
                server = start("binmsg", clock, port=server.port)
                daq.connect()
                stream(daq)
        except Exception as error:  # noqa: BLE001 - reported by the test
            failures.append(error)
        finally:
            done.set()

    other = threading.Thread(target=restarts, daemon=True)
    other.start()
    polled = 0
    try:
        while not done.is_set() or polled < 3:
            try:
                data = daq.poll(0.15, 100, DETECT, True)
            except Exception as error:  # noqa: BLE001 - the connection was lost meanwhile
                assert "onnect" in str(error), error
                continue
            polled += 1
            for ts in columns(data):
                assert np.all(np.diff(ts) > 0), "a column steps back"
                runs = {k for k, clock in enumerate(clocks)
                        if np.all((ts >= ticks(clock)) & (ts < ticks(clock + RUN_S)))}
                assert runs, "a column joins samples of two server runs"
        other.join(START_TIMEOUT_S * len(clocks))
        assert not failures, failures
    finally:
        done.set()
        other.join(START_TIMEOUT_S * len(clocks))
        server.stop()


@pytest.mark.parametrize("interrupt", [True, False], ids=["after-ctrl-c", "after-poll"])
def test_sync_leaves_nothing_received_before_it_to_the_next_poll(core, server, interrupt):
    daq = core.qxDAQServer("127.0.0.1", server.port, 6)
    # Fast enough that every 2 ms of the server's data leave at once, so that
    # what precedes the sync's reply is what precedes its clock reading.
    stream(daq, rate=500e3)
    try:
        daq.poll(0.05, 100, DETECT, True)
        if interrupt:
            assert interrupted_poll(daq, 0.2, DETECT) == "interrupted"
        else:
            daq.poll(0.2, 100, DETECT, True)
        before = daq.getInt(f"/{DEV}/status/time")
        daq.sync()
        oldest = min((int(ts[0]) for ts in columns(daq.poll(0.05, 100, DETECT, True))), default=None)
        assert oldest is not None
        # A message the server filled for 10 ms may straddle the clock reading.
        assert oldest >= before - ticks(0.015), f"samples {(before - oldest) / CLOCKBASE:.3f} s older than the sync"
    finally:
        daq.unsubscribe("*")


@pytest.fixture
def relayed():
    server = SimServer("--max-lag", "60")
    relay = FaultRelay(server.port)
    yield relay
    relay.stop()
    server.stop()


@pytest.mark.parametrize("flags", [DETECT, DETECT | FILL], ids=["detect", "fill"])
def test_after_a_timestamp_jump_only_real_gaps_are_flagged_or_filled(core, relayed, flags):
    daq = core.qxDAQServer("127.0.0.1", relayed.port, 6)
    period = stream(daq)
    jump = 12345  # ticks, no multiple of the spacing

    def polls(count):
        return [daq.poll(0.1, 100, flags, True).get(PATH) for _ in range(count)]

    def whole(node):
        ts = np.asarray(node["timestamp"], dtype=np.int64)
        return ts.size > 1 and np.all(np.diff(ts) == period) and not np.any(np.isnan(node["x"]))

    try:
        polls(2)
        relayed.shift_timestamps(PATH, jump)
        polls(2)  # the polls that meet the jump
        for node in polls(3):
            assert node is not None and whole(node)
            assert not node["time"]["dataloss"] and not node["time"]["invalidtimestamp"]
        # Back to the old grid: all samples came, none is filled in.
        relayed.shift_timestamps(PATH, 0)
        for node in polls(4):
            assert node is not None and not np.any(np.isnan(node["x"])), "placeholders for samples that came"
    finally:
        daq.unsubscribe("*")


THROW = 0x4
# (flags of the poll Ctrl-C ends, flags of the poll that goes on from it)
FLAG_CHANGES = [(0, DETECT), (0, DETECT | THROW), (DETECT, DETECT | FILL)]


@pytest.mark.parametrize("before, after", FLAG_CHANGES, ids=[f"{a}-to-{b}" for a, b in FLAG_CHANGES])
def test_a_poll_that_goes_on_from_a_ctrl_c_applies_its_own_flags(core, relayed, before, after):
    daq = core.qxDAQServer("127.0.0.1", relayed.port, 6)
    period = stream(daq)
    try:
        last = int(daq.poll(0.1, 100, before, True)[PATH]["timestamp"][-1])
        # A real gap among the samples the interrupted poll takes (or right
        # before them).
        relayed.skip_next_frame(PATH)
        assert interrupted_poll(daq, 0.3, before) == "interrupted"
        assert relayed.stats()["skipped"] == 1
        if after & THROW:
            with pytest.raises(Exception, match="Sample loss"):
                daq.poll(0.05, 100, after, True)
            return
        node = daq.poll(0.05, 100, after, True)[PATH]
        steps = np.diff(np.concatenate(([last], np.asarray(node["timestamp"], dtype=np.int64))))
        assert node["time"]["dataloss"], "a gap the poll was asked to detect is not flagged"
        if after & FILL:
            assert np.all(steps == period), "a gap the poll was asked to fill is not filled"
            assert np.count_nonzero(np.isnan(node["x"])) > 0
        else:
            assert np.any(steps > period)
    finally:
        daq.unsubscribe("*")
