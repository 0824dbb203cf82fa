"""One module used from several Python threads at once: finish() and clear()
twice, clear() while another thread's multiple set runs without the
interpreter lock, and reads while the sweep runs."""
import re
import threading

import numpy
import pytest

from conftest import wait_until
from sweep_analysis import SWEEP_TIMEOUT_S, wait_finished
from test_sweeper import SAMPLE, fast_server, resonator_sweeper  # noqa: F401 (fixture)

JOIN_S = 60.0
CLEAR_ROUNDS = 20
POINTS = 60
GONE = ("Illegal handle. This module was cleared with clear(), which ends it; make a new module to go on.",
        "Illegal module handle encountered in attempt to set parameter 'averaging/sample'.")


def at_once(*calls):
    """Runs each call on a thread of its own, released together; what each
    returned or the text of what it raised."""
    start = threading.Barrier(len(calls))
    results = [None] * len(calls)

    def run(i, call):
        start.wait()
        try:
            results[i] = ("returned", call())
        except Exception as error:
            results[i] = ("raised", str(error))

    threads = [threading.Thread(target=run, args=(i, c)) for i, c in enumerate(calls)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(JOIN_S)
    assert not any(t.is_alive() for t in threads), "a call did not return"
    return results


def test_finish_and_clear_twice_at_once_end_the_sweep_once(core, fast_server):  # noqa: F811
    sw = resonator_sweeper(core, fast_server.port)
    sw.set("endless", 1)
    sw.execute()
    wait_until(lambda: sw.progress()[0] > 0, SWEEP_TIMEOUT_S, what="the sweep to start")
    assert at_once(sw.finish, sw.finish) == [("returned", None)] * 2
    assert sw.finished()
    assert at_once(sw.clear, sw.clear) == [("returned", None)] * 2
    with pytest.raises(core.errors.CoreError, match=f"^{re.escape(GONE[0])}$"):
        sw.finished()


def test_clear_while_another_thread_sets_many_values(core, fast_server):  # noqa: F811
    # The multiple set gives the interpreter lock up while it sets: clear()
    # runs in the middle of it, and the set ends with the module gone.
    for _ in range(CLEAR_ROUNDS):
        sw = resonator_sweeper(core, fast_server.port)

        def set_many():
            for _ in range(50):
                sw.set([("averaging/sample", 3)] * 100)

        outcomes = at_once(set_many, sw.clear)
        assert outcomes[1] == ("returned", None)
        assert outcomes[0] == ("returned", None) or outcomes[0][1] in GONE, outcomes[0]


def test_reads_from_two_threads_while_the_sweep_runs_share_its_results(core, fast_server):  # noqa: F811
    sw = resonator_sweeper(core, fast_server.port)
    sw.set("samplecount", POINTS)
    sw.execute()
    waves = []

    def read_until_finished():
        while not sw.finished():
            waves.extend(w for chunk in sw.read(True).get(SAMPLE, []) for w in chunk)
        return True

    try:
        assert at_once(read_until_finished, read_until_finished) == [("returned", True)] * 2
        wait_finished(sw)
        waves.extend(w for chunk in sw.read(True).get(SAMPLE, []) for w in chunk)
    finally:
        sw.clear()
    grids = [numpy.asarray(w["grid"]) for w in waves]
    assert grids and all(len(g) == POINTS for g in grids)
    assert all(numpy.all(numpy.diff(g[~numpy.isnan(g)]) > 0) for g in grids)
    # The finished sweep reached one of the readers whole.
    assert any(numpy.count_nonzero(~numpy.isnan(g)) == POINTS for g in grids)
