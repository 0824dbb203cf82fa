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



def fingerprint(node):
    """One number a sample from all of its fields (equal samples, equal
    numbers): the sample's fields, not the samples, are kept for the
    comparison, so that millions of them stay small."""
    h = np.zeros(len(node["timestamp"]), dtype=np.uint64)
    for name, dtype in FIELDS:
        column = np.ascontiguousarray(node[name])
        bits = column.view(np.uint64) if dtype == np.float64 else column.astype(np.uint64)
        h = (h ^ bits) * np.uint64(0x100000001B3)
    return h


class Fingerprints:
    """Timestamps and fingerprints of the real samples of a stream, as
    polled (placeholders left out)."""

    def __init__(self):
        self.samples = 0
        self.chunks = []

    def add(self, node):
        self.samples += len(node["timestamp"])
        real = ~np.isnan(node["x"])
        self.chunks.append((node["timestamp"][real], fingerprint(node)[real]))

    def arrays(self):
        return tuple(np.concatenate([c[i] for c in self.chunks]) for i in range(2))


class FilledStream:
    """Checks a stream polled with fill as it comes: a gap's first samples
    become placeholders (the records of no sample), up to a gap's limit; the
    spacing breaks only after that many. Keeps the fingerprints of its real
    samples."""

    def __init__(self, period):
        self.period = period
        self.last = None  # the timestamp of the sample before
        self.run = 0  # placeholders in a row up to the sample before
        self.lost = 0
        self.dataloss = False
        self.kept = Fingerprints()

    def add(self, node):
        self.dataloss |= bool(node["time"]["dataloss"])
        times = node["timestamp"].astype(np.int64)
        lost = np.isnan(node["x"])
        for name, _ in FIELDS:
            if name != "timestamp":
                want = 0 if name in ("dio", "trigger") else np.nan
                np.testing.assert_array_equal(node[name][lost], np.full(np.count_nonzero(lost), want), err_msg=name)
        # Placeholders in a row up to each sample.
        index = np.arange(len(lost))
        real_before = np.maximum.accumulate(np.where(lost, -1, index))
        runs = np.where(real_before < 0, self.run + index + 1, index - real_before)
        steps = np.diff(times, prepend=times[0] if self.last is None else self.last)
        runs_before = np.concatenate(([self.run], runs[:-1]))
        if self.last is None:
            steps, runs_before = steps[1:], runs_before[1:]
            at = times[1:]
        else:
            at = times
        assert np.all(steps > 0) and np.all(steps % self.period == 0)
        for i in np.nonzero(steps != self.period)[0]:
            assert runs_before[i] == FILL_LIMIT, f"samples missing before {at[i]} without their placeholders"
        self.last = int(times[-1])
        self.run = int(runs[-1])
        self.lost += int(np.count_nonzero(lost))
        self.kept.add(node)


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
        lagged = FilledStream(period)
        read_on = Fingerprints()

        def poll(stream, daq, seconds, flags):
            node = daq.poll(seconds, 500, flags, True).get(path)
            if node is not None:
                check_dict(node)
                stream.add(node)

        # Two polls, so that the second fills its columns while it polls.
        for _ in range(2):
            poll(lagged, lagging, 0.1, fill_detect)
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
            before = read_on.samples
            poll(read_on, records, 0.1, fill_detect | ALIGN)
            received += read_on.samples - before
        # The lagging session reads its backlog up to the gap and past it.
        deadline = time.monotonic() + LAG_TIMEOUT_S
        for rounds in itertools.count():
            if rounds >= 10 and lagged.dataloss:
                break
            if time.monotonic() > deadline:
                break  # the assertion below says what is missing
            poll(lagged, lagging, 0.1, fill_detect)
            poll(read_on, records, 0.1, fill_detect | ALIGN)
        lagging.unsubscribe("*")
        records.unsubscribe("*")
    finally:
        server.stop()

    assert lagged.dataloss, "the lagging session lost nothing"
    assert lagged.lost > 0
    # Elsewhere the lagging session's samples are the other's, field by field.
    a_time, a_print = lagged.kept.arrays()
    b_time, b_print = read_on.arrays()
    at = np.minimum(np.searchsorted(a_time, b_time), len(a_time) - 1)
    both = a_time[at] == b_time
    assert np.count_nonzero(both) > 0.5 * len(a_time)
    differ = np.nonzero(a_print[at[both]] != b_print[both])[0]
    assert len(differ) == 0, f"{len(differ)} samples differ, the first at {b_time[both][differ[0]]}"
