"""Module number parameters at and just inside their bounds run to their end:
a result or a clear error within a time bound. The values that broke the work
always run; a sample of the generated cases is drawn from a seed taken from
the commit, which the run prints (QORVEX_BOUNDS_SEED repeats one); scripts/module-bounds runs them all."""
import math
import os
import random
import re
import sys

import pytest

from conftest import SimServer, wait_until
from commit_seed import commit_seed
from module_bounds import DBL_MAX, DRIVERS, OPEN, RUN_S, SERVER_ARGS, cases, run_case, sound

SAMPLE = 6



@pytest.fixture(scope="module")
def bounds_server():
    s = SimServer(*SERVER_ARGS)
    yield s
    s.stop()


@pytest.fixture
def daq(core, bounds_server):
    d = core.qxDAQServer("127.0.0.1", bounds_server.port, 6)
    yield d
    del d


KNOWN = [
    # A double beyond 2^64 turned into the averaging count: every point NaN.
    ("SweeperModule", "averaging/tc", DBL_MAX),
    ("SweeperModule", "averaging/tc", 1e25),
    # A target bandwidth of 0 asked for an infinite time constant: no end.
    ("PidAdvisorModule", "pid/targetbw", 0.0),
    # A maximum bandwidth below the narrowest filter, a suppression that no
    # grid frequency reaches: the longest filter at every point, wider than
    # asked, and no end for most of an hour.
    ("SweeperModule", "maxbandwidth", 0.0),
    ("SweeperModule", "maxbandwidth", 5e-324),
    ("SweeperModule", "omegasuppression", 1000.0),
    ("SweeperModule", "omegasuppression", math.nextafter(1000.0, 0.0)),
    # The same on a Brisk lock-in: a filter beyond the device's longest, whose
    # settling was refused naming other settings, and no end.
    ("SweeperModule(Brisk)", "maxbandwidth", 0.0),
    ("SweeperModule(Brisk)", "omegasuppression", 1000.0),
    # An averaging span beyond any device count on a Brisk lock-in: a sweep
    # announced for 2e304 s instead of refused.
    ("SweeperModule(Brisk)", "averaging/tc", DBL_MAX),
    ("SweeperModule(Brisk)", "averaging/tc", 1e25),
    # A device under test of no gain: every candidate cost the same and the
    # search wandered until its iteration limit.
    ("PidAdvisorModule", "dut/gain", 0.0),
    ("PidAdvisorModule", "dut/gain", 1e-300),
]


@pytest.mark.parametrize("cls,name,value", KNOWN, ids=[f"{c} {n}={v!r}" for c, n, v in KNOWN])
def test_a_value_a_parameter_takes_gives_a_result_or_a_clear_error(daq, cls, name, value):
    outcome = run_case(daq, cls, name, value)
    assert outcome == "result" or (sound(outcome) and outcome.startswith("error: ")), outcome


# What the filter cannot honour, and where the message's range of values that work lies.
UNREACHABLE = [("maxbandwidth", 0.0, r"between (\S+) and 600000000 Hz"),
               ("omegasuppression", 1000.0, r"between 0 and (\S+) dB")]
SWEEPERS = ["SweeperModule", "SweeperModule(Brisk)"]


@pytest.mark.parametrize("cls", SWEEPERS)
@pytest.mark.parametrize("name,value,bound", UNREACHABLE, ids=[u[0] for u in UNREACHABLE])
def test_a_request_the_filter_cannot_honour_is_refused_with_the_values_that_work(daq, cls, name, value, bound):
    outcome = run_case(daq, cls, name, value)
    assert outcome.startswith("error: ") and f"{name} of {value:g}" in outcome, outcome
    found = re.search(bound, outcome)
    assert found, outcome
    # The bound the message gives is taken: the sweep is planned (its time
    # announced, the narrowest filter's, too long to await here) and under way.
    m = DRIVERS[cls](daq).module()
    try:
        m.set(name, float(found.group(1)))
        m.execute()
        assert wait_until(lambda: not math.isnan(m.getDouble("remainingtime")), RUN_S), "no plan"
        assert not m.finished() and math.isfinite(m.getDouble("remainingtime"))
    finally:
        m.clear()


def test_a_sample_of_parameters_at_their_bounds_gives_results_or_clear_errors(daq):
    seed = int(os.environ.get("QORVEX_BOUNDS_SEED", commit_seed(77)))
    print(f"\nQORVEX_BOUNDS_SEED={seed}", file=sys.stderr)
    every = cases(daq)
    assert len(every) > 40
    drawn = random.Random(seed).sample([c for c in every if c[:2] not in OPEN], SAMPLE)
    outcomes = {case: run_case(daq, *case) for case in drawn}
    assert [f"{c} {n}={v!r}: {o}" for (c, n, v), o in outcomes.items() if not sound(o)] == [], seed


# What a point waits for, and the seconds of it at the demodulator's rate.
AVERAGING = [("averaging/time", 120.0, lambda rate: 120.0),
             ("averaging/sample", 120000, lambda rate: 120000 / rate)]


@pytest.mark.parametrize("cls", SWEEPERS)
@pytest.mark.parametrize("name,value,seconds", AVERAGING, ids=[a[0] for a in AVERAGING])
def test_the_time_a_sweep_announces_counts_its_averaging(daq, cls, name, value, seconds):
    # Three points of two minutes' averaging each: the estimate said a few
    # ms, so a year's averaging or a sample count at its bound looked like a
    # sweep that never ends.
    driver = DRIVERS[cls](daq)
    m = driver.module()
    try:
        m.set(name, value)
        m.execute()
        assert wait_until(lambda: not math.isnan(m.getDouble("remainingtime")), RUN_S), "no plan"
        rate = daq.getDouble(f"/{driver.device}/demods/0/rate")
        assert m.getDouble("remainingtime") >= 3 * seconds(rate)
        assert not m.finished() and m.progress()[0] < 1.0
    finally:
        m.clear()


# A value that no run can serve, and the parameter its refusal must name.
REFUSED = [("SweeperModule", "averaging/tc", DBL_MAX, "averaging/tc"),
           ("SweeperModule(Brisk)", "averaging/tc", DBL_MAX, "averaging/tc"),
           ("PidAdvisorModule", "dut/gain", 0.0, "dut/gain")]


@pytest.mark.parametrize("cls,name,value,named", REFUSED, ids=[f"{c} {n}={v!r}" for c, n, v, _ in REFUSED])
def test_a_value_no_run_can_serve_is_refused_naming_its_parameter(daq, cls, name, value, named):
    outcome = run_case(daq, cls, name, value)
    assert outcome.startswith("error: ") and named in outcome, outcome
    # The refusal stays with its own module: a new one of the session runs a sound value.
    driver = DRIVERS[cls](daq)
    m = driver.module()
    try:
        m.set(name, 5.0 if name == "averaging/tc" else 1.0)
        assert driver.run(m) == "result"
    finally:
        m.clear()
