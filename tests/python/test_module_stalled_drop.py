"""Dropping a measuring module while its server is stopped (SIGSTOP) in the
middle of the module's work, then letting the server go on (SIGCONT) and
killing it: no crash, the server object still answers after SIGCONT, and
every module thread ends once the server object is dropped. Each case runs
stalled_module_drop.py in a process of its own, all cases at once."""
import concurrent.futures
import json
import os
import signal
import subprocess
import sys

import pytest

from conftest import SimServer, first_line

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
    child = subprocess.Popen([sys.executable, CHILD, spec, str(server.port), str(server.process.pid), directory, how],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        for expected, then in (("dropped", signal.SIGCONT), ("answered", signal.SIGKILL)):
            line = first_line(child, STEP_S)
            if line is None or line.strip() != expected:
                child.kill()
                child.wait(timeout=STEP_S)
                return f"expected {expected!r}, got {line!r}; exit status {child.returncode}: " \
                       f"{child.stderr.read()[-2000:]}"
            server.process.send_signal(then)
            child.stdin.write("\n")
            child.stdin.flush()
        server.process.wait(timeout=STEP_S)
        out, err = child.communicate(timeout=STEP_S)
        if child.returncode != 0:
            return f"exit status {child.returncode}: {err[-2000:]}"
        return json.loads(out.strip().splitlines()[-1])
    except (subprocess.TimeoutExpired, ValueError, IndexError) as error:
        return f"{type(error).__name__}: {error}"
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        server.process.send_signal(signal.SIGCONT)
        server.stop()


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
