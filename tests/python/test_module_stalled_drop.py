"""Dropping a measuring module while its server is stopped (SIGSTOP) in the
middle of the module's work, then letting the server go on (SIGCONT) and
killing it: no crash, the server object still answers after SIGCONT, and
every module thread ends once the server object is dropped. Each case runs
stalled_module_drop.py in a process of its own, all cases at once."""
import concurrent.futures
import os
import signal

import pytest

from conftest import SimServer, server_child_result

CHILD = os.path.join(os.path.dirname(__file__), "stalled_module_drop.py")
# Bounds only: a drop waits at most a join time-out (10 s) per thread.
STEP_S = 90.0

CASES = {
    "sweep": (["VarnLI:dev2345"], "sweep:dev2345"),
    "impedance compensation": (["PellIA:dev3002"], "impedance:dev3002"),
    "sync": (["TolmLI:dev1201", "TolmLI:dev1202"], "sync:dev1201,dev1202"),
    "AWG upload": (["VarnLI:dev2345"], "awg:dev2345"),
}


def run_case(devices, spec, directory, how):
    """The child's JSON result, or a text saying what went wrong."""
    server = SimServer(*[a for d in devices for a in ("--device", d)])
    return server_child_result(server, [CHILD, spec, str(server.port), str(server.process.pid), directory, how],
                               [("dropped", signal.SIGCONT), ("answered", signal.SIGKILL)], STEP_S)


@pytest.mark.parametrize("how", ["module", "both"], ids=["module dropped", "module and server object dropped"])
def test_a_module_dropped_while_its_server_is_stopped_leaves_nothing_behind(tmp_path, how):
    with concurrent.futures.ThreadPoolExecutor(len(CASES)) as pool:
        futures = {name: pool.submit(run_case, devices, spec, str(tmp_path / str(i)), how)
                   for i, (name, (devices, spec)) in enumerate(CASES.items())}
        results = {name: f.result() for name, f in futures.items()}
    print("\n" + "\n".join(f"{name:<24} {r}" for name, r in results.items()))
    broken = {n: r for n, r in results.items() if not isinstance(r, dict)}
    assert not broken, broken
    for name, r in results.items():
        assert r["after_cont"] == "answered", (name, r)
        assert r["threads_ended"], (name, r)
