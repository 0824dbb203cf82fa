"""The life of every module type the Python face exposes, driven by a
seeded random sequence of module calls and server faults (module_machine.py
holds the rules and the invariants). CI runs a fixed seed and a seed taken
from the commit (both printed), about a minute together;
scripts/module-matrix --life runs it longer and with other seeds."""
import os

import pytest

from module_machine import Server, run_seed
from commit_seed import commit_seed

FIXED_SEED = 65
RUNS = int(os.environ.get("QORVEX_LIFE_RUNS", "2"))
STEPS = int(os.environ.get("QORVEX_LIFE_STEPS", "12"))


def seeds():
    chosen = os.environ.get("QORVEX_LIFE_SEEDS")
    if chosen:
        return [int(s) for s in chosen.replace(",", " ").split()]
    return [FIXED_SEED, commit_seed(FIXED_SEED + 1)]


@pytest.fixture(scope="module")
def server():
    s = Server()
    yield s
    s.stop()


@pytest.mark.parametrize("life_seed", seeds())
def test_every_module_loop_keeps_its_invariants_through_failures_and_restarts(server, tmp_path, life_seed):
    run_seed(server, str(tmp_path), life_seed, RUNS, STEPS)
