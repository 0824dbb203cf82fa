"""Ctrl-C at any point of a poll, its last wait and the conversion of what it
took included: the call ends with KeyboardInterrupt and what it had taken is
the next call's, so the samples the caller gets have no gap that is not
flagged as data loss. The results reach a list from inside the call
(list.extend over starmap of the library's own function, no Python frame in
between), so a Ctrl-C taken just after a call returned cannot throw a result
away unseen: such a call counts as returned."""
import collections
import functools
import itertools
import random
import signal

import numpy as np
import pytest

from conftest import SimServer
from session_machine import _Interrupt

DEVICES = 125
DEMODS = 8
CLOCKBASE = 1.8e9
DETECT = 0x8
POLL_S = 0.4
# The last wait of the poll and the conversion of its 1000 paths.
LATE_S = (0.33, 0.47)
ROUNDS = 12
SEED = 6


def many_paths_server():
    return SimServer(*[a for i in range(DEVICES) for a in ("--device", f"VarnLI:dev{3000 + i}")])


def streaming(daq, bases, rate):
    applied = None
    for base in bases:
        daq.setInt(base + "enable", 1)
        applied = daq.syncSetDouble(base + "rate", rate)
    paths = [base + "sample" for base in bases]
    daq.subscribe(paths)
    return paths, round(CLOCKBASE / applied)


def interrupted_calls(call, args, delays):
    """The results of `call(*args)` under a Ctrl-C after each delay in turn,
    and how many calls the Ctrl-C ended. `call` is called from C: a Python
    function around it would take a Ctrl-C that comes as the call returns and
    drop its result, a loss the library never made."""
    interrupt = _Interrupt()
    results, ended = [], 0
    for delay in delays:
        got = []
        outcome, error = interrupt.run(lambda: got.extend(itertools.starmap(call, [args])), delay)
        assert outcome != "error", error
        results += got
        ended += outcome == "interrupted" and not got
    return results, ended


def unflagged_gaps(results, period):
    """(path, step) of every gap between consecutive samples of a path that
    the result holding its later sample does not flag as data loss."""
    last, gaps = {}, []
    for data in results:
        for path, node in data.items():
            ts = np.asarray(node["timestamp"], dtype=np.int64)
            if ts.size == 0:
                continue
            steps = np.diff(np.concatenate(([last[path]], ts)) if path in last else ts)
            if np.any(steps != period) and not node["time"]["dataloss"]:
                gaps.append((path, sorted(set(steps.tolist()) - {period})))
            last[path] = int(ts[-1])
    return gaps


def returns_once_its_ctrl_c_is_pending(value):
    """A call made of C only, that looks at no signal: it waits until the
    timer of the Ctrl-C has fired and then returns deque([value]), so the
    Ctrl-C is taken only once the call has returned."""
    fired = iter(functools.partial(signal.getitimer, signal.ITIMER_REAL), (0.0, 0.0))
    return functools.partial(collections.deque, itertools.chain(fired, [value]), 1)


def test_a_ctrl_c_taken_as_a_call_returns_leaves_its_result_counted():
    results, ended = interrupted_calls(returns_once_its_ctrl_c_is_pending(7), (), [0.01])
    assert (results, ended) == ([collections.deque([7])], 0)


@pytest.fixture(scope="module")
def many_devices():
    s = many_paths_server()
    yield s
    s.stop()


def test_ctrl_c_late_in_a_poll_of_many_paths_leaves_its_samples_to_the_next_poll(core, many_devices):
    daq = core.qxDAQServer("127.0.0.1", many_devices.port, 6)
    bases = [f"/dev{3000 + d}/demods/{k}/" for d in range(DEVICES) for k in range(DEMODS)]
    paths, period = streaming(daq, bases, 200.0)
    try:
        first = daq.poll(POLL_S, 1000, DETECT, True)
        rng = random.Random(SEED)
        delays = [rng.uniform(*LATE_S) for _ in range(ROUNDS)]
        results, ended = interrupted_calls(daq.poll, (POLL_S, 100, DETECT, True), delays)
        results.append(daq.poll(POLL_S, 100, DETECT, True))
        assert ended > 0, "no Ctrl-C came while a poll ran"
        assert unflagged_gaps([first] + results, period) == []
    finally:
        daq.unsubscribe("*")


def test_ctrl_c_while_an_event_arrives_leaves_it_to_the_next_poll_event(core, many_devices):
    daq = core.qxDAQServer("127.0.0.1", many_devices.port, 6)
    # An event every 200 ms: most Ctrl-Cs come while the call waits, some in
    # the wait slice that ends with the event.
    paths, period = streaming(daq, ["/dev3000/demods/0/"], 5.0)
    try:
        rng = random.Random(SEED)
        delays = [rng.uniform(0.02, 0.19) for _ in range(ROUNDS * 2)]
        results, ended = interrupted_calls(daq.pollEvent, (2000,), delays)
        results += [daq.pollEvent(2000) for _ in range(3)]
        assert ended > 0, "no Ctrl-C came while a pollEvent waited"
        assert unflagged_gaps(results, period) == []
    finally:
        daq.unsubscribe("*")
