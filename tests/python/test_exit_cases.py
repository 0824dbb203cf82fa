"""Scripts that end, fork or handle a signal while the library is busy on
their other threads (exit_cases_child.py): each ends with its own status,
soon, and a signal handler that polls the session whose poll it interrupted
gets a clear error instead of waiting for itself."""
import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import pytest

from conftest import Orchestrated, SimServer

CHILD = os.path.join(os.path.dirname(__file__), "exit_cases_child.py")
DEV = "dev2345"
# Only keeps a broken case from hanging the run; a sound one takes seconds.
RUN_LIMIT_S = 60.0
# A forked child does the work of one made before the library held
# anything (its interpreter's end: a few tenths of a second of processor
# time) and waits for nothing. How long that takes by the clock is that
# work stretched by the machine's load (measured at a load of 60-70 on 8
# cores: 0.5-6 s, the lone child 0.25-1.6 s, both with the same processor
# time), so the bound is on the time the child spent waiting (neither
# running nor queued to run), which the load does not stretch: measured
# 0.00-0.02 s; one that waits for its parent's threads waits 10 s or for
# ever.
FORKED_CHILD_WAIT_S = 0.5
# The child's own work beside the lone child's: the same, with room for a
# machine whose caches the load thrashes (measured 0.3-0.5 s each).
FORKED_CHILD_CPU_ROOM = 2.0
FORKED_CHILD_CPU_SPARE_S = 0.5
# Where the kernel keeps no scheduler statistics, the clock bound of old.
FORKED_CHILD_ROOM_S = 4.0
# Modules whose drop on a daemon thread met the interpreter's end.
DROPPED_MODULES = ["sweep", "awgModule", "pidAdvisor", "deviceSettings", "precompensationAdvisor",
                   "impedanceModule"]
DROP_RUNS = 3


@pytest.fixture(scope="module")
def servers():
    binmsg = SimServer("--device", f"VarnLI:{DEV}")
    broker = Orchestrated("--device", f"BriskLI:{DEV}")
    yield binmsg, broker
    binmsg.stop()
    broker.stop()


def run(servers, *args):
    binmsg, broker = servers
    try:
        done = subprocess.run([sys.executable, CHILD, str(binmsg.port), str(broker.port), *args],
                              capture_output=True, text=True, timeout=RUN_LIMIT_S)
    except subprocess.TimeoutExpired as expired:
        pytest.fail(f"{args}: still running after {RUN_LIMIT_S} s; stderr {expired.stderr!r}")
    return done


def test_a_daemon_thread_dropping_modules_as_the_script_ends_leaves_the_scripts_status(servers):
    cases = [m for m in DROPPED_MODULES for _ in range(DROP_RUNS)]
    with ThreadPoolExecutor(4) as pool:
        done = list(pool.map(lambda m: run(servers, "module drop", m), cases))
    failures = [f"{m}: status {d.returncode}, stderr {d.stderr[-500:]!r}" for m, d in zip(cases, done)
                if d.returncode != 3 or "terminate" in d.stderr]
    assert not failures, "\n".join(failures)


def test_an_atexit_handler_polls_a_session_a_daemon_thread_was_polling(servers):
    done = run(servers, "atexit poll")
    assert (done.returncode, done.stdout.strip()) == (3, "handler polled"), done.stderr[-2000:]


def test_a_forked_child_ends_at_once_with_everything_alive_and_busy_in_the_parent(servers):
    done = run(servers, "fork")
    assert done.returncode == 0, done.stderr[-2000:]
    result = json.loads(done.stdout.strip().splitlines()[-1])
    child, alone = result["child"], result["alone"]
    print(f"\nforked child ({result['modules']} modules, calls of every family in flight): {child}; one made "
          f"before the library held anything: {alone}")
    assert child["status"] == 7
    if child["blocked"] is None:
        assert child["took"] < alone["took"] + FORKED_CHILD_ROOM_S
    else:
        assert child["blocked"] < FORKED_CHILD_WAIT_S
    assert child["cpu"] < alone["cpu"] * FORKED_CHILD_CPU_ROOM + FORKED_CHILD_CPU_SPARE_S


def test_a_signal_handler_polling_the_interrupted_polls_session_gets_a_clear_error(servers):
    done = run(servers, "signal poll")
    assert done.returncode == 0, done.stderr[-2000:]
    result = json.loads(done.stdout.strip().splitlines()[-1])
    # A handler that ran just before or after the poll polls as any call does.
    errors = [text for text in result["raised"] if text is not None]
    assert errors, f"the handler never ran during the poll: {result}"
    assert all("under way on this thread" in text for text in errors), result
    assert result["after"]
