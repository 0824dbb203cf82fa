"""Demodulator samples polled into NumPy arrays: a poll that moves each
event's samples into its columns while it waits gives, sample for sample, what
converting the records at the poll's end gives. Two sessions take the same
streams from one simulated server; one polls with the align flag, which keeps
the records in the nodes until the end (the one-time conversion), the other
polls plainly and must lose nothing. Poll lengths vary so that the columns start without room, with
the room of the last poll, and outgrow it."""
import itertools
import time

import numpy as np
import pytest

from conftest import SimServer, wait_until

DEV = "dev4100"
CLOCKBASE = 1.8e9
RATE = CLOCKBASE / 8000  # 225 kSa/s: events of a few thousand samples
PATHS = [f"/{DEV}/demods/{k}/sample" for k in (0, 3)]
FIELDS = [("timestamp", np.uint64), ("x", np.float64), ("y", np.float64), ("frequency", np.float64),
          ("phase", np.float64), ("dio", np.uint32), ("trigger", np.uint32), ("auxin0", np.float64),
          ("auxin1", np.float64)]
POLL_SECONDS = [0.05, 0.3, 0.05, 0.2, 0.4]
ALIGN = 0x2
FILL_LIMIT = 9999  # placeholders of one gap, at most (its first missing samples)
# The stream the reading session gets while the other lags: past the
# server's cap for a client (128 MiB of 64-byte samples) with room to spare.
LAG_SAMPLES = 3_000_000
LAG_TIMEOUT_S = 120.0  # bounds only
CATCH_UP_TIMEOUT_S = 60.0  # bounds only


@pytest.fixture(scope="module")
def streaming(core):
    server = SimServer("--device", f"VarnLI:{DEV}")
    try:
        setup = core.qxDAQServer("127.0.0.1", server.port, 6)
        for path in PATHS:
            base = path[: -len("sample")]
            setup.setInt(base + "enable", 1)
            setup.syncSetDouble(base + "rate", RATE)
        yield server
    finally:
        server.stop()


def leaf(data, path, flat):
    """The path's result; None when the poll ended before an event of it came."""
    if flat:
        return data.get(path)
    node = data
    for part in path.strip("/").split("/"):
        node = node.get(part)
        if node is None:
            return None
    return node


def check_dict(node):
    """The shape of one path's result, as the caller has always had it."""
    assert list(node) == [name for name, _ in FIELDS] + ["time"]
    for name, dtype in FIELDS:
        column = node[name]
        assert column.dtype == dtype and column.ndim == 1 and len(column) == len(node["timestamp"])
        assert column.flags.owndata and column.flags.c_contiguous and column.flags.writeable


@pytest.mark.parametrize("flat", [True, False], ids=["flat", "nested"])
def test_columns_filled_while_polling_equal_the_records_converted_at_the_end(core, streaming, flat):
    plain = core.qxDAQServer("127.0.0.1", streaming.port, 6)
    records = core.qxDAQServer("127.0.0.1", streaming.port, 6)
    plain.subscribe(PATHS)
    records.subscribe(PATHS)
    got = {"plain": {p: [] for p in PATHS}, "records": {p: [] for p in PATHS}}

    def take(name, daq, seconds, flags):
        data = daq.poll(seconds, 500, flags, flat)
        for path in PATHS:
            node = leaf(data, path, flat)
            if node is None:
                continue
            check_dict(node)
            assert node["time"]["dataloss"] is False
            got[name][path].append(node)

    def last(name, path):
        return got[name][path][-1]["timestamp"][-1] if got[name][path] else -1

    def plain_caught_up():
        if all(last("plain", p) >= last("records", p) for p in PATHS):
            return True
        take("plain", plain, 0.05, 0)
        return False

    try:
        for seconds in POLL_SECONDS:
            for name, daq, flags in (("plain", plain, 0), ("records", records, ALIGN)):
                take(name, daq, seconds, flags)
        # The records' last poll ends after the plain one; a client slower
        # than the stream (a busy machine, a sanitizer) also lags it further.
        # The plain session reads on until it holds every sample the records
        # hold, so that the two are compared over all of the records.
        wait_until(plain_caught_up, CATCH_UP_TIMEOUT_S, step=0,
                   what=lambda: f"the plain poll to reach {[last('records', p) for p in PATHS]}, "
                                f"at {[last('plain', p) for p in PATHS]}")
    finally:
        plain.unsubscribe("*")
        records.unsubscribe("*")

    period = round(CLOCKBASE / RATE)
    for path in PATHS:
        columns = {kind: {name: np.concatenate([n[name] for n in got[kind][path]]) for name, _ in FIELDS}
                   for kind in got}
        # The plain poll loses nothing; aligning drops the leading samples of
        # a poll where the paths start apart, so the records are compared
        # where they are.
        a, b = columns["plain"], columns["records"]
        steps = np.diff(a["timestamp"].astype(np.int64))
        assert np.all(steps == period), f"the stream of {path} has gaps"
        in_range = (b["timestamp"] >= a["timestamp"][0]) & (b["timestamp"] <= a["timestamp"][-1])
        assert np.count_nonzero(in_range) > 0.5 * len(b["timestamp"])
        at = ((b["timestamp"][in_range] - a["timestamp"][0]) // period).astype(np.int64)
        for name, _ in FIELDS:
            np.testing.assert_array_equal(a[name][at], b[name][in_range], err_msg=f"{path} {name}")



def test_columns_of_a_stream_with_lost_samples_hold_placeholders_and_the_records_elsewhere(core):
    """A session that stops reading loses samples at the server (which drops
    the stream data of a client that does not read); polled with fill, its
    columns hold a placeholder for each lost sample and, elsewhere, the
    samples that a session reading on got by the record conversion."""
    rate = CLOCKBASE / 1000  # 1.8 MSa/s: the server's cap on a client's backlog is passed within seconds
    path = f"/{DEV}/demods/1/sample"
    fill_detect = 0x1 | 0x8
    server = SimServer("--device", f"VarnLI:{DEV}")
    try:
        lagging = core.qxDAQServer("127.0.0.1", server.port, 6)
        records = core.qxDAQServer("127.0.0.1", server.port, 6)
        lagging.setInt(f"/{DEV}/demods/1/enable", 1)
        period = round(CLOCKBASE / lagging.syncSetDouble(f"/{DEV}/demods/1/rate", rate))
        lagging.subscribe(path)
        records.subscribe(path)
        got = {"lagging": [], "records": []}

        def poll(name, daq, seconds, flags):
            node = daq.poll(seconds, 500, flags, True).get(path)
            if node is not None:
                check_dict(node)
                got[name].append(node)

        # Two polls, so that the second fills its columns while it polls.
        for _ in range(2):
            poll("lagging", lagging, 0.1, fill_detect)
        # The other session reads on while this one does not (a poll drains
        # far more than a poll's time of the stream). The server waits for a
        # reader that falls behind for 2 s before it counts it as not reading,
        # and then drops only past its cap for the client (128 MiB, about 2 s
        # of this stream). Its clock goes at the pace of the session that
        # reads, which a busy machine slows: the lag is counted in the
        # samples that session got, not in wall time.
        deadline = time.monotonic() + LAG_TIMEOUT_S
        received = 0
        for polls in itertools.count():
            if polls >= 60 and received >= LAG_SAMPLES:
                break
            assert time.monotonic() < deadline, f"the server sent {received} samples in {LAG_TIMEOUT_S} s"
            before = len(got["records"])
            poll("records", records, 0.1, fill_detect | ALIGN)
            received += sum(len(n["timestamp"]) for n in got["records"][before:])
        # The lagging session reads its backlog up to the gap and past it.
        deadline = time.monotonic() + LAG_TIMEOUT_S
        for rounds in itertools.count():
            if rounds >= 10 and any(node["time"]["dataloss"] for node in got["lagging"]):
                break
            if time.monotonic() > deadline:
                break  # the assertion below says what is missing
            poll("lagging", lagging, 0.1, fill_detect)
            poll("records", records, 0.1, fill_detect | ALIGN)
        lagging.unsubscribe("*")
        records.unsubscribe("*")
    finally:
        server.stop()

    assert any(node["time"]["dataloss"] for node in got["lagging"]), "the lagging session lost nothing"
    a, b = ({name: np.concatenate([n[name] for n in got[kind]]) for name, _ in FIELDS} for kind in got)
    # Filled: a gap's first samples become placeholders (the records of no
    # sample), up to a gap's limit; the spacing breaks only after that many.
    steps = np.diff(a["timestamp"].astype(np.int64))
    lost = np.isnan(a["x"])
    assert np.count_nonzero(lost) > 0
    assert np.all(steps > 0) and np.all(steps % period == 0)
    for i in np.nonzero(steps != period)[0]:
        assert i >= FILL_LIMIT and lost[i - FILL_LIMIT + 1: i + 1].all() and not lost[i - FILL_LIMIT], \
            f"samples missing after {a['timestamp'][i]} without their placeholders"
    for name, _ in FIELDS:
        if name != "timestamp":
            want = 0 if name in ("dio", "trigger") else np.nan
            np.testing.assert_array_equal(a[name][lost], np.full(np.count_nonzero(lost), want), err_msg=name)
    # Elsewhere the lagging session's samples are the other's, field by field.
    at = np.minimum(np.searchsorted(a["timestamp"], b["timestamp"]), len(a["timestamp"]) - 1)
    both = (a["timestamp"][at] == b["timestamp"]) & ~np.isnan(b["x"])
    both[both] &= ~lost[at[both]]
    assert np.count_nonzero(both) > 0.5 * np.count_nonzero(~lost)
    for name, _ in FIELDS:
        np.testing.assert_array_equal(a[name][at[both]], b[name][both], err_msg=name)
