"""Random programs, compiled, run on the simulator and compared with the
interpreter: through compile_cadl with every optimizer pass on, and through
the batch compiler with each pass off, which must not change what a
program does. The seeds come from the commit (printed; give them again
with QORVEX_CADL_RUN_SEED)."""
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from commit_seed import commit_seed  # noqa: E402
import run_check  # noqa: E402

if not os.environ.get("QORVEX_CADL_BATCH"):
    # Run by its own ctest entry (cadl_run_tests), which names the batch compiler.
    pytest.skip("QORVEX_CADL_BATCH names the batch compiler (set by ctest)", allow_module_level=True)

import qorvex.core as core  # noqa: E402

SEED = int(os.environ.get("QORVEX_CADL_RUN_SEED", commit_seed(91)))
PROGRAMS_PER_DEVICE = 500
VARIANT_PROGRAMS_PER_DEVICE = 150


def product_compile(source, device):
    options = {"Corvan8": {"samplerate": 2.4e9}, "BriskQC": {"sequencer": "sg"}}.get(device, {})
    try:
        image, _ = core.compile_cadl(source, device, **options)
    except core.errors.CoreError as e:
        raise RuntimeError(str(e)) from e
    return image


def report(tally):
    print("seed", SEED, dict(tally.counts))
    assert not tally.failures, "%d of the programs differ; the first:\n%s" % (len(tally.failures), tally.failures[0])


@pytest.mark.parametrize("device", sorted(run_check.DEVICE_CODES))
def test_compiled_programs_do_what_the_interpreter_says(device):
    base = SEED * 1000003 + run_check.DEVICE_CODES[device] * 100000007
    tally = run_check.check_seeds(range(base, base + PROGRAMS_PER_DEVICE), device, compile_cadl=product_compile)
    assert tally.counts["programs run"] > PROGRAMS_PER_DEVICE // 2
    report(tally)


@pytest.mark.parametrize("device", ["VarnLI", "Corvan8"])
def test_each_optimizer_pass_off_changes_nothing(device):
    base = SEED * 7919 + run_check.DEVICE_CODES[device] * 1000033
    flags = [run_check.ALL_PASSES & ~bit for bit in run_check.PASSES.values()]
    tally = run_check.check_seeds(range(base, base + VARIANT_PROGRAMS_PER_DEVICE), device, flag_sets=flags,
                                  max_depth=2)
    for f in flags:
        if f != run_check.ALL_PASSES & ~16:  # without packing only tiny programs fit the registers
            assert tally.counts["run with flags %d" % f] > VARIANT_PROGRAMS_PER_DEVICE // 2
    report(tally)
