"""A thousand streaming paths subscribed in one call, on a simulated server
with 125 eight-demodulator devices: every path streams, and no sample of any
path goes missing from its first sample on."""
import time

import numpy as np
import pytest

from conftest import SimServer

DEVICES = 125
DEMODS = 8
CLOCKBASE = 1.8e9
RATE = 400.0  # Sa/s per path, 400 kSa/s in all


@pytest.fixture(scope="module")
def many_devices():
    s = SimServer(*[a for i in range(DEVICES) for a in ("--device", f"VarnLI:dev{3000 + i}")])
    yield s
    s.stop()


# The client drops data left unpolled for ten seconds. A set-up that takes
# longer than that, with nothing to poll yet, must not count against the
# data that comes once the paths are subscribed.
NO_POLL_PERIOD_S = 10.0


@pytest.mark.parametrize("set_up", ["short", "longer than the no-poll period"])
def test_a_thousand_paths_in_one_call_stream_from_the_first_poll_without_loss(core, many_devices, set_up):
    daq = core.qxDAQServer("127.0.0.1", many_devices.port, 6)
    connected = time.monotonic()
    bases = [f"/dev{3000 + d}/demods/{k}/" for d in range(DEVICES) for k in range(DEMODS)]
    applied = None
    for base in bases:
        daq.setInt(base + "enable", 1)
        applied = daq.syncSetDouble(base + "rate", RATE)
    period = round(CLOCKBASE / applied)
    paths = [base + "sample" for base in bases]
    if set_up != "short":
        # The time passes on purpose (a slow machine may have spent it already).
        time.sleep(max(0.0, connected + NO_POLL_PERIOD_S + 0.5 - time.monotonic()))
    daq.subscribe(paths)
    try:
        # A busy machine slows the server's clock with its reader: poll until
        # every path has streamed (bounded), then a few polls more.
        polls = []
        seen = set()
        deadline = time.monotonic() + 30
        while seen != set(paths) and time.monotonic() < deadline:
            polls.append(daq.poll(0.05, 100, 0, True))
            seen |= set(polls[-1])
        assert seen == set(paths)
        last = {}
        flagged = []
        gaps = []
        for poll_index, data in enumerate(polls + [daq.poll(0.1, 100, 0, True) for _ in range(3)]):
            for path, node in data.items():
                ts = np.asarray(node["timestamp"], dtype=np.int64)
                first_of_path = path not in last
                if not first_of_path:
                    ts = np.concatenate(([last[path]], ts))
                steps = np.diff(ts)
                if np.any(steps != period):
                    gaps.append((path, sorted(set(steps.tolist()) - {period})))
                last[path] = int(ts[-1])
                if node["time"]["dataloss"]:
                    # A flag on a path's first poll without a gap is data
                    # the client received and dropped before it was polled.
                    flagged.append((paths.index(path), poll_index, "first poll" if first_of_path else "later"))
        assert gaps == []
        assert flagged == [], f"{len(flagged)} paths flagged (path index, poll, which): {flagged[:8]}"
        assert set(last) == set(paths)
    finally:
        daq.unsubscribe("*")
