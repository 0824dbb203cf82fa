"""A compile that runs out of memory raises MemoryError (the C library
returns 0x8002) and the process goes on: each case is a process of its own
under an address-space limit some MiB above its size, compiling a program
that needs more; then it compiles again, under the limit and after it."""
import os
import subprocess
import sys

import pytest

CHILD = os.path.join(os.path.dirname(__file__), "out_of_memory_child.py")
# A dense source of 8 MiB takes some 500 MB to compile, more than any margin.
SOURCE_MIB = 8
TIMEOUT_S = 120


def run_child(mode, margin):
    if mode == "capi" and not os.environ.get("QORVEX_CAPI_LIBRARY"):
        pytest.skip("QORVEX_CAPI_LIBRARY names the C library (set by ctest)")
    return subprocess.run([sys.executable, CHILD, mode, str(margin), str(SOURCE_MIB)], capture_output=True,
                          text=True, timeout=TIMEOUT_S, check=False)


@pytest.mark.parametrize("mode", ["python", "capi"])
@pytest.mark.parametrize("margin", [16, 64, 128, 256])
def test_a_compile_out_of_memory_raises_and_the_process_goes_on(mode, margin):
    child = run_child(mode, margin)
    assert child.returncode == 0, (child.returncode, child.stdout, child.stderr[-2000:])
    lines = child.stdout.splitlines()
    assert lines[0] == "large: MemoryError", child.stdout + child.stderr[-2000:]
    assert lines[1] in ("small under the limit: compiled", "small under the limit: MemoryError"), child.stdout
    assert lines[2] == "small: compiled", child.stdout
