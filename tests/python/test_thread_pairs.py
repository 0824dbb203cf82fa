"""Python threads on one session: every pair of public calls of the session
and of a module (thread_pairs.py), lists of sets among them, and a sample of
triples drawn from a printed seed, each looped from its threads for a while
against the simulated server, each call's own result checked. A case that
hangs ends the child with every thread's stack; a case in which a call fails
or returns what is not its own is named with its errors."""
import json
import os
import subprocess
import sys
import zlib

from conftest import SimServer

CHILD = os.path.join(os.path.dirname(__file__), "thread_pairs.py")
DEV = "dev4100"
# 120 pairs and the triples: about 60 s of calls.
PAIR_SECONDS = float(os.environ.get("QORVEX_THREAD_PAIR_SECONDS", "0.4"))
TRIPLES = int(os.environ.get("QORVEX_THREAD_TRIPLES", "12"))
# Bounds only: a hang is caught by the child's own watchdog first.
CHILD_LIMIT_S = 600.0


def commit_seed():
    """Another sample with every commit; QORVEX_THREAD_SEED draws a given one again."""
    try:
        head = subprocess.run(["git", "rev-parse", "HEAD"], cwd=os.path.dirname(CHILD), capture_output=True,
                              text=True, timeout=30).stdout.strip()
    except (OSError, subprocess.TimeoutExpired):
        head = ""
    return zlib.crc32((head or open(CHILD).read()).encode())


def test_every_pair_of_calls_from_two_threads_returns_each_its_own_result():
    seed = int(os.environ.get("QORVEX_THREAD_SEED", commit_seed()))
    print(f"thread cases seed {seed}")
    server = SimServer("--device", f"VarnLI:{DEV}")
    try:
        child = subprocess.run([sys.executable, CHILD, str(server.port), str(PAIR_SECONDS), str(TRIPLES), str(seed)],
                               capture_output=True, text=True, timeout=CHILD_LIMIT_S)
    finally:
        server.stop()
    lines = [json.loads(line) for line in child.stdout.splitlines() if line.startswith("{")]
    ended = [line for line in lines if "pair" in line]
    started = [line["start"] for line in lines if "start" in line]
    if child.returncode != 0 or not lines or "done" not in lines[-1]:
        running = started[-1] if len(started) > len(ended) else None
        raise AssertionError(f"the child ended with {child.returncode} during the case {running} (seed {seed}); "
                             f"its stacks and errors:\n{child.stderr[-20000:]}")
    failed = {" + ".join(line["pair"]): line["errors"] for line in ended if line["errors"]}
    assert not failed, f"seed {seed}: " + json.dumps(failed, indent=1)
    # Each call ran at least once in each of its pairs.
    assert all(min(line["calls"]) > 0 for line in ended)
