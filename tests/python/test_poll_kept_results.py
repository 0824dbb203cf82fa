"""Poll results the caller keeps stay as they were while later polls go on,
which reuse the memory of the results let go of: also after the stream breaks
(unsubscribed or reconnected) and starts again. The polls after a kept one
carry exactly their own samples, none left over from memory used before."""
import numpy as np
import pytest

from conftest import SimServer

DEV = "dev4200"
PATH = f"/{DEV}/demods/2/sample"
CLOCKBASE = 1.8e9
ALIGN = 0x2  # samples stay in the nodes until the poll's end
FIELDS = ("timestamp", "x", "y")


@pytest.fixture(scope="module")
def streaming():
    server = SimServer("--device", f"VarnLI:{DEV}")
    yield server
    server.stop()


def poll_until_data(daq, flags):
    for _ in range(20):
        data = daq.poll(0.05, 500, flags, True)
        if PATH in data and len(data[PATH]["timestamp"]) > 0:
            return data[PATH]
    pytest.fail("no samples arrived")


@pytest.mark.parametrize("flags", [0, ALIGN], ids=["columns", "records"])
@pytest.mark.parametrize("stream_break", ["none", "unsubscribe", "reconnect"])
def test_a_kept_result_stays_as_it_was_while_later_polls_go_on(core, streaming, flags, stream_break):
    daq = core.qxDAQServer("127.0.0.1", streaming.port, 6)
    daq.setInt(f"/{DEV}/demods/2/enable", 1)
    period = round(CLOCKBASE / daq.syncSetDouble(f"/{DEV}/demods/2/rate", CLOCKBASE / 8000))
    daq.subscribe(PATH)
    try:
        kept = poll_until_data(daq, flags)
        copied = {name: np.array(kept[name], copy=True) for name in FIELDS}
        lost = bool(kept["time"]["dataloss"])

        previous = int(kept["timestamp"][-1])
        for _ in range(3):
            node = poll_until_data(daq, flags)
            stamps = np.concatenate(([previous], np.asarray(node["timestamp"], dtype=np.int64)))
            assert np.all(np.diff(stamps) == period)
            previous = int(stamps[-1])

        if stream_break == "unsubscribe":
            daq.unsubscribe(PATH)
            daq.subscribe(PATH)
        elif stream_break == "reconnect":
            daq.disconnect()
            daq.connect()
            daq.subscribe(PATH)
        for _ in range(3):
            node = poll_until_data(daq, flags)
            steps = np.diff(np.asarray(node["timestamp"], dtype=np.int64))
            if stream_break == "unsubscribe":
                # Samples received before the unsubscribe may share a poll
                # with those after the new subscribe; the ones between never
                # came (a slow client lets the server's clock move on).
                assert np.all(steps > 0) and np.all(steps % period == 0)
                assert np.count_nonzero(steps != period) <= 1
            else:
                assert np.all(steps == period)

        for name in FIELDS:
            np.testing.assert_array_equal(kept[name], copied[name], err_msg=name)
        assert bool(kept["time"]["dataloss"]) == lost
    finally:
        daq.unsubscribe("*")
