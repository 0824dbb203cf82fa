"""A C program that ends while its threads are inside the library (a poll, a
compile, a set, a module started and cleared...): by returning from main or
by exit(). Its exit status must be its own and the library must print
nothing, however far the process's end has got when a thread calls in
(capi_program_end_case.c). Each case runs many times: what the end of a
process meets depends on where the threads are."""
import os
import subprocess
from concurrent.futures import ThreadPoolExecutor

import pytest

from conftest import SimServer

CASE = os.environ.get("QORVEX_CAPI_PROGRAM_END_CASE", "")
CALLS = ["compile", "poll", "get", "set", "sync", "sweep"]
ENDINGS = {"return": 0, "exit": 5}
# Runs of each call and ending; module threads that start and end as the
# program does met its end (and crashed it) in about 2 of 100 runs, so they
# run the most.
RUNS = {"sweep": 40}
RUNS_OTHERWISE = 10
PARALLEL = 6
CASE_LIMIT_S = 60.0


def run(port, call, ending, wait_ms):
    try:
        child = subprocess.run([CASE, str(port), call, ending, str(wait_ms)], capture_output=True, text=True,
                               timeout=CASE_LIMIT_S)
    except subprocess.TimeoutExpired as expired:
        return None, f"still running after {CASE_LIMIT_S} s; stderr {expired.stderr!r}"
    return child.returncode, child.stderr


@pytest.mark.skipif(not CASE, reason="QORVEX_CAPI_PROGRAM_END_CASE names the C program (set by ctest)")
def test_a_c_program_ends_with_its_own_status_whatever_its_threads_do_in_the_library():
    server = SimServer("--speed", "20", "--device", "VarnLI:dev2345")
    try:
        # Waits of 100 to 330 ms: the end meets the threads at many points.
        cases = [(call, ending, 100 + 10 * (k % 24))
                 for call in CALLS for ending in ENDINGS for k in range(RUNS.get(call, RUNS_OTHERWISE))]
        with ThreadPoolExecutor(PARALLEL) as pool:
            outcomes = list(pool.map(lambda c: run(server.port, *c), cases))
    finally:
        server.stop()
    failures = [f"{call} {ending} after {ms} ms: status {status} (its own: {ENDINGS[ending]}), stderr {err[-2000:]!r}"
                for (call, ending, ms), (status, err) in zip(cases, outcomes)
                if status != ENDINGS[ending] or err]
    assert not failures, f"{len(failures)} of {len(cases)} runs:\n" + "\n".join(failures[:20])
