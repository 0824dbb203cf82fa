"""Every kind of wait of the library, made on the main thread on a stopped
server (binmsg, and through an orchestrator with a Cap'n Proto device and a
binmsg one behind the broker): a pure-Python thread beside it keeps ticking,
and a SIGINT handler of the script's own that raises ends the call within
about a second. Once the server goes on, the session answers the next calls
with their own answers (no late reply of the cut call reaches them); a write
cut mid-frame has closed the connection, the next call says so and connect()
starts a clean one. Each case runs wait_table_child.py in a process of its
own."""
import os
import signal
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

from conftest import Orchestrated, SimServer, first_line

CHILD = os.path.join(os.path.dirname(__file__), "wait_table_child.py")
DEV = "dev2345"
READY_LIMIT_S = 30.0
INTO_CALL_S = 1.0
EXIT_LIMIT_S = 40.0
# The ticker ticks every millisecond: a second of a wait that lets it run
# gives hundreds of ticks on a quiet machine and still dozens under a load
# of 70 on 8 cores; one that keeps the interpreter lock gives it none or a few.
LEAST_TICKS = 20
# The calls wait 5 s (a module's read holding the module) to 60 s before
# they time out; a wait cut by the handler ends within a slice of the
# signal. Wide for a loaded machine, short of the shortest time-out.
LONGEST_CALL_S = INTO_CALL_S + 2.5
PARALLEL = 4

BINMSG = ["reply", "write", "library lock", "another thread's call", "list set", "sync", "subscribe", "new session",
          "poll turn", "module's thread", "compile"]
ORCHESTRATED = ["reply", "library lock", "another thread's call", "list set", "sync", "subscribe", "new session"]
# A binmsg device behind the broker answers on the orchestrator loop's
# thread: the caller's stop reaches that wait too.
BROKER_BINMSG = ["reply", "library lock", "another thread's call", "list set", "sync", "subscribe", "new session"]
CASES = [("binmsg", name) for name in BINMSG] + [("capnp", name) for name in ORCHESTRATED] + \
    [("broker binmsg", name) for name in BROKER_BINMSG]


def start_server(kind):
    if kind == "binmsg":
        return SimServer("--max-lag", "60", "--device", f"VarnLI:{DEV}")
    family = "BriskLI" if kind == "capnp" else "VarnLI"
    return Orchestrated("--max-lag", "60", "--device", f"{family}:{DEV}")


def run_case(case):
    """The child's outcome as (JSON text or None, what went wrong)."""
    kind, name = case
    server = start_server(kind)
    child = subprocess.Popen([sys.executable, CHILD, str(server.port), str(server.process.pid), name, DEV],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        ready = first_line(child, READY_LIMIT_S)
        if ready is None or ready.strip() != "waiting":
            child.kill()
            return None, f"not ready: {ready!r} {child.stderr.read()[-2000:]}"
        try:
            child.wait(timeout=INTO_CALL_S)
            return None, f"ended before the signal: {child.stdout.read()!r} {child.stderr.read()[-2000:]}"
        except subprocess.TimeoutExpired:
            pass
        child.send_signal(signal.SIGINT)
        try:
            out, err = child.communicate(timeout=EXIT_LIMIT_S)
        except subprocess.TimeoutExpired:
            return None, f"still running {EXIT_LIMIT_S} s after the signal"
        if child.returncode != 0:
            return None, f"exit status {child.returncode}: {err[-2000:]}"
        return out.strip().splitlines()[-1], ""
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        os.kill(server.process.pid, signal.SIGCONT)
        server.stop()


def test_every_wait_lets_other_threads_run_and_ends_on_an_own_raising_handler():
    import json
    with ThreadPoolExecutor(PARALLEL) as pool:
        outcomes = list(pool.map(run_case, CASES))
    failures, rows = [], []
    for (kind, name), (text, problem) in zip(CASES, outcomes):
        if text is None:
            failures.append(f"{kind} {name}: {problem}")
            continue
        result = json.loads(text)
        rows.append(f"| {kind} | {name} | {result['ticks']} | {result['took']:.2f} | {result['outcome']} "
                    f"| {result['after']} |")
        if result["outcome"] != "interrupted" or (result["ticks"] or 0) < LEAST_TICKS \
                or result["took"] > LONGEST_CALL_S or result["after"] != "ok":
            failures.append(f"{kind} {name}: {result}")
    print("\n| connection | wait | ticks until the signal | call took s | outcome | after |\n" + "\n".join(rows))
    assert not failures, "\n".join(failures)
