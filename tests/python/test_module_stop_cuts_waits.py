"""Clearing or dropping a module while its worker waits for a reply of a
server that stopped answering (SIGSTOP): the call ends the worker's waits
instead of sitting out its reply time-outs, so it returns well within the
join time-out without raising, and leaves no thread and no connection of
the module behind; once the server goes on (SIGCONT) the server object still
answers. One table over the module kinds; each case runs module_stop_child.py
in a process of its own against a server of its own, all cases at once."""
import concurrent.futures
import os
import signal

import pytest

from conftest import SimServer, server_child_result

CHILD = os.path.join(os.path.dirname(__file__), "module_stop_child.py")
# A module's join gives up after 10 s: a stop that cuts the waits ends
# well before, one that does not sits out the replies' time-outs past it.
JOIN_TIMEOUT_S = 10.0
# Bounds only, so that a broken case ends instead of hanging.
STEP_S = 120.0

# name: (simulated devices, child case, how the worker waits on the server:
# "reply" for a request it sent, "poll" for data only). The quantum analyser
# polls once the requests of its start are answered, which may be before or
# after the server stops: it is caught polling.
CASES = {
    "sweep": (["VarnLI:dev2345"], "sweep:dev2345", "poll"),
    "impedance compensation": (["PellIA:dev3002"], "impedance:dev3002", "reply"),
    "multi-device sync": (["TolmLI:dev1201", "TolmLI:dev1202"], "sync:dev1201,dev1202", "reply"),
    "PID advisor": (["TolmLI:dev1201:PID,PLL"], "pid:dev1201", "reply"),
    "PLL advisor": (["TolmLI:dev1201:PID,PLL"], "pll:dev1201", "reply"),
    "PID tuning": (["VarnLI:dev2345"], "pidtune:dev2345", "reply"),
    "AWG upload": (["VarnLI:dev2345"], "awg:dev2345", "reply"),
    "quantum analyser": (["QuellQA:dev9001"], "qa:dev9001", "poll"),
}


def run_case(devices, spec, waits, directory, how):
    """The child's JSON result, or a text saying what went wrong."""
    server = SimServer(*[a for d in devices for a in ("--device", d)])
    return server_child_result(server, [CHILD, spec, str(server.port), str(server.process.pid), directory, how, waits],
                               [("stopped", signal.SIGCONT)], STEP_S)


@pytest.mark.parametrize("how", ["clear", "drop"])
def test_stopping_a_module_cuts_its_workers_waits_on_a_stalled_server(tmp_path, how):
    with concurrent.futures.ThreadPoolExecutor(len(CASES)) as pool:
        futures = {name: pool.submit(run_case, devices, spec, waits, str(tmp_path / str(i)), how)
                   for i, (name, (devices, spec, waits)) in enumerate(CASES.items())}
        results = {name: f.result() for name, f in futures.items()}
    print("\n" + "\n".join(f"{name:<24} {r}" for name, r in results.items()))
    broken = {n: r for n, r in results.items() if not isinstance(r, dict)}
    assert not broken, broken
    for name, r in results.items():
        # The case caught the worker where it is to be cut.
        assert r["waiting"] == (CASES[name][2] == "reply"), (name, r)
        assert r["raised"] is None, (name, r)
        assert r["seconds"] < JOIN_TIMEOUT_S, (name, r)
        assert r["threads_left"] == 0, (name, r)
        sockets_before, sockets_after = r["sockets"]
        assert sockets_after == sockets_before, (name, r)
        descriptors_before, descriptors_after = r["descriptors"]
        assert descriptors_after <= descriptors_before, (name, r)
        assert r["after_cont"] == "answered", (name, r)
        assert r["threads_ended"], (name, r)
