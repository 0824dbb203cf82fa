"""The compile fuzzer counts a time-out or a memory limit as a failure, like
a crash. Every program it kept compiles within its bounds; then a run of a
fixed number of programs, seeded from the checked-out commit (the seed is
printed, so a failure can be replayed), must find nothing."""
import os
import pathlib
import subprocess
import sys

import pytest

from bounded_compile import compile_bounded

if not os.environ.get("QORVEX_CADL_COMPILE"):
    # Run by its own ctest entry (cadl_compile_image_tests), which names the program.
    pytest.skip("QORVEX_CADL_COMPILE names the compile program (set by ctest)", allow_module_level=True)

FUZZER = pathlib.Path(__file__).resolve().parents[3] / "tools" / "cadl_fuzz"
sys.path.insert(0, str(FUZZER))
import cadl_compile_fuzz  # noqa: E402

PROGRAM = os.environ.get("QORVEX_CADL_COMPILE")
# Programs of the fixed run; each takes well under a second.
FUZZ_CASES = 120
FUZZ_TIMEOUT_S = 200


@pytest.mark.parametrize("name, source, device", cadl_compile_fuzz.fixed_cases(),
                         ids=[c[0] for c in cadl_compile_fuzz.fixed_cases()])
def test_kept_program_compiles_within_bounds(name, source, device):
    run = compile_bounded(PROGRAM, source, device=device, cpu_s=cadl_compile_fuzz.CPU_LIMIT_S,
                          address_space=cadl_compile_fuzz.MEMORY_LIMIT)
    assert run.returncode in (0, 1) and not run.out_of_memory, run.stderr[-2000:]


def test_fixed_fuzz_run_finds_nothing(tmp_path):
    result = subprocess.run([sys.executable, str(FUZZER / "cadl_compile_fuzz.py"), PROGRAM, str(tmp_path), "0", "4",
                             "commit", "--cases", str(FUZZ_CASES)], capture_output=True, text=True,
                            timeout=FUZZ_TIMEOUT_S, check=False)
    print(result.stdout)
    findings = sorted(p.name for p in (tmp_path / "findings").glob("*.cadl"))
    assert result.returncode == 0 and not findings, (result.stdout[-2000:], result.stderr[-2000:], findings)
