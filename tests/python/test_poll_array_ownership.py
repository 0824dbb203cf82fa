"""The arrays of a poll of many slow streams (the columns made at the poll's
end) are the caller's as any NumPy array: each owns its bytes, which no
other array of this or another result overlaps; they keep their values while
later polls make and drop results; they grow and shrink in place; and the
arrays the caller makes after a poll come from NumPy's own allocator."""
import numpy as np
import pytest

from conftest import SimServer, wait_until

DEVICES = ["dev4200", "dev4201"]
# More paths than one device has: the poll converts them at its end.
PATHS = [f"/{dev}/demods/{k}/sample" for dev in DEVICES for k in range(8)]
RATE = 1800.0
FIELDS = ["timestamp", "x", "y", "frequency", "phase", "dio", "trigger", "auxin0", "auxin1"]
POLLS = 8
FIRST_DATA_TIMEOUT_S = 30.0  # bounds only


@pytest.fixture
def streaming(core):
    args = []
    for dev in DEVICES:
        args += ["--device", f"VarnLI:{dev}"]
    server = SimServer(*args)
    try:
        daq = core.qxDAQServer("127.0.0.1", server.port, 6)
        for path in PATHS:
            base = path[: -len("sample")]
            daq.setInt(base + "enable", 1)
            daq.syncSetDouble(base + "rate", RATE)
        daq.subscribe(PATHS)
        yield daq
        daq.unsubscribe("*")
    finally:
        server.stop()


def columns_of(result):
    return [result[path][name] for path in result for name in FIELDS]


def byte_range(array):
    start = array.__array_interface__["data"][0]
    return start, start + array.nbytes


def test_poll_arrays_own_disjoint_memory_that_outlives_later_polls(streaming):
    got = {}
    wait_until(lambda: got.update(streaming.poll(0.05, 100, 0, True)) or len(got) == len(PATHS),
               FIRST_DATA_TIMEOUT_S, step=0, what="every path to stream")
    kept, values = [], []
    for i in range(POLLS):
        result = streaming.poll(0.05, 100, 0, True)
        for column in columns_of(result):
            assert column.flags.owndata and column.flags.writeable and column.flags.c_contiguous
        if i % 2 == 0:
            # Kept, while the odd polls' results go and their memory serves
            # what comes after them.
            kept.append(result)
            values.append([column.copy() for column in columns_of(result)])
    arrays = [column for result in kept for column in columns_of(result) if column.nbytes]
    ranges = sorted(byte_range(column) for column in arrays)
    assert all(end <= next_start for (_, end), (next_start, _) in zip(ranges, ranges[1:])), \
        "two arrays share memory"
    for result, before in zip(kept, values):
        for column, value in zip(columns_of(result), before):
            np.testing.assert_array_equal(column, value)


def test_poll_arrays_grow_and_shrink_in_place(streaming):
    result = {}
    wait_until(lambda: result.update(streaming.poll(0.05, 100, 0, True)) or
               all(len(result.get(p, {}).get("timestamp", ())) > 1 for p in PATHS),
               FIRST_DATA_TIMEOUT_S, step=0, what="samples of every path")
    for column in columns_of(result):
        before = column.copy()
        n = len(before)
        column.resize(3 * n + 1000, refcheck=False)
        np.testing.assert_array_equal(column[:n], before)
        assert np.all(column[n:] == 0)
        column[:] = 7
        column.resize(1, refcheck=False)
        assert column.tolist() == [7]
    # The next poll's arrays are untouched by the writes.
    for column in columns_of(streaming.poll(0.05, 100, 0, True)):
        assert column.flags.owndata


def test_arrays_made_after_a_poll_come_from_numpys_own_allocator(streaming):
    streaming.poll(0.05, 100, 0, True)
    assert np.core.multiarray.get_handler_name() == "default_allocator"
    assert np.core.multiarray.get_handler_name(np.empty(1000)) == "default_allocator"
