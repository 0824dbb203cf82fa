"""A script that ends while a thread of its own waits inside the library:
every call that waits, on a daemon thread and on a plain one, times every
way a script ends (shutdown_case.py). The exit status must be the script's
own, and the library must print nothing: both as when the thread waits in
Python alone.

CI runs every case of the calls that wait without the interpreter lock and a
sample of the others drawn from the commit (the seed is printed);
QORVEX_SHUTDOWN_CASES=all, or running this file as a script, runs them all."""
import itertools
import os
import random
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import pytest

from conftest import SimServer
from shutdown_case import CALLS, DEV, ENDINGS
from commit_seed import commit_seed

CHILD = os.path.join(os.path.dirname(__file__), "shutdown_case.py")
CHILD_LIMIT_S = 120.0
PARALLEL = 4
# Calls that give the interpreter lock up while they wait: a thread inside
# one is the thread that the end of the interpreter meets.
UNLOCKED = ["poll", "pollEvent", "set_list", "compile"]
SAMPLED = 12
# A daemon thread inside compile_cadl as the script ends met the process's
# exit (or the compile's stop) in a few of a hundred runs: those cases run
# again and again.
REPEATED = [("compile", "daemon", "eof"), ("compile", "daemon", "exception")]
REPEATS = 24
KINDS = ["daemon", "plain"]


def cases():
    everything = [c for c in itertools.product(CALLS, KINDS, ENDINGS) if c[0] != "python"]
    if os.environ.get("QORVEX_SHUTDOWN_CASES") == "all":
        return everything
    seed = commit_seed(77)
    print(f"shutdown matrix sample seed {seed}")
    chosen = [c for c in everything if c[0] in UNLOCKED]
    rest = [c for c in everything if c[0] not in UNLOCKED]
    return chosen + random.Random(seed).sample(rest, SAMPLED) + REPEATED * REPEATS


def run(port, folder, case):
    name, kind, ending = case
    try:
        child = subprocess.run([sys.executable, CHILD, str(port), name, kind, ending, folder],
                               capture_output=True, text=True, timeout=CHILD_LIMIT_S)
    except subprocess.TimeoutExpired as expired:
        return None, f"still running after {CHILD_LIMIT_S} s; its stderr: {expired.stderr!r}"
    return child.returncode, child.stderr


def messages(stderr):
    """What a script printed to stderr, without the lines of the tracebacks
    Python prints for it (which name the script's own lines) and the
    warnings of a module whose data is slow to come (a busy machine, not how
    the script ends)."""
    kept = []
    for line in stderr.splitlines():
        if line.startswith(("Traceback (most recent call last):", "  ", "Exception ignored in:")):
            continue
        if line.startswith("Warning: ") and line.endswith("goes on waiting."):
            continue
        kept.append(line)
    return kept


def run_all(port, folder, chosen):
    """Failures of `chosen`, each with what was expected and what came."""
    oracle_cases = [("python", kind, ending) for kind in KINDS for ending in ENDINGS]
    everything = oracle_cases + chosen
    with ThreadPoolExecutor(PARALLEL) as pool:
        outcomes = list(pool.map(lambda c: run(port, folder, c), everything))
    expected = dict(zip(oracle_cases, outcomes))
    failures = []
    for case, (status, err) in zip(chosen, outcomes[len(oracle_cases):]):
        expected_status, expected_err = expected[("python",) + case[1:]]
        if status != expected_status or messages(err) != messages(expected_err):
            failures.append(f"{' '.join(case)}: exit status {status} (a script's own: {expected_status}); "
                            f"stderr {err[-2000:]!r}, a script's own {expected_err[-400:]!r}")
    return failures


def test_a_script_ends_with_its_own_status_whatever_its_threads_wait_for_in_the_library(tmp_path):
    server = SimServer("--speed", "20", "--device", f"VarnLI:{DEV}")
    try:
        failures = run_all(server.port, str(tmp_path), cases())
    finally:
        server.stop()
    assert not failures, "\n".join(failures)


if __name__ == "__main__":
    os.environ["QORVEX_SHUTDOWN_CASES"] = "all"
    sys.exit(pytest.main([__file__, "-q", "-s", "-p", "no:cacheprovider"]))
