"""Module number parameters at and just inside their bounds run to their end:
a result or a clear error within a time bound. The values that broke the work
always run; a sample of the generated cases is drawn from a seed that the run
prints (QORVEX_BOUNDS_SEED repeats one); scripts/module-bounds runs them all."""
import os
import random
import sys

import pytest

from module_bounds import DBL_MAX, OPEN, cases, run_case, sound

SAMPLE = 6

KNOWN = [
    # A double beyond 2^64 turned into the averaging count: every point NaN.
    ("SweeperModule", "averaging/tc", DBL_MAX),
    ("SweeperModule", "averaging/tc", 1e25),
    # A target bandwidth of 0 asked for an infinite time constant: no end.
    ("PidAdvisorModule", "pid/targetbw", 0.0),
]


@pytest.mark.parametrize("cls,name,value", KNOWN, ids=[f"{c} {n}={v!r}" for c, n, v in KNOWN])
def test_a_value_a_parameter_takes_gives_a_result_or_a_clear_error(daq, cls, name, value):
    outcome = run_case(daq, cls, name, value)
    assert sound(outcome), outcome


def test_a_sample_of_parameters_at_their_bounds_gives_results_or_clear_errors(daq):
    seed = int(os.environ.get("QORVEX_BOUNDS_SEED", random.randrange(1 << 32)))
    print(f"\nQORVEX_BOUNDS_SEED={seed}", file=sys.stderr)
    every = cases(daq)
    assert len(every) > 40
    drawn = random.Random(seed).sample([c for c in every if c[:2] not in OPEN], SAMPLE)
    outcomes = {case: run_case(daq, *case) for case in drawn}
    assert [f"{c} {n}={v!r}: {o}" for (c, n, v), o in outcomes.items() if not sound(o)] == [], seed
