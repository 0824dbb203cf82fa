"""Module calls that wait for the module's thread let the script's other
threads run and end on Ctrl-C, whatever the thread is busy with: sets it
applies while the server stands still (finish), the advisor's longest wave
(the get after its set), a drop while the server stands still (which also
leaves no connection behind once the server goes on). Each case runs
module_wait_child.py in a process of its own against a server of its own."""
import json
import os
import signal
import subprocess
import sys

import pytest

from conftest import SimServer

CHILD = os.path.join(os.path.dirname(__file__), "module_wait_child.py")
# A bound only: a child cut short by its server's command time-outs ends well within it.
CHILD_S = 240.0
# A drop lasting this long lets the watching thread look many times over.
WATCHER_SEES_S = 0.5


def run_child(case):
    server = SimServer()
    child = subprocess.Popen([sys.executable, CHILD, case, str(server.port), str(server.process.pid)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        out, err = child.communicate(timeout=CHILD_S)
    except subprocess.TimeoutExpired:
        child.kill()
        out, err = child.communicate()
    finally:
        server.process.send_signal(signal.SIGCONT)
        server.stop()
    assert child.returncode == 0, f"exit status {child.returncode}: {err[-3000:]}"
    return json.loads(out.strip().splitlines()[-1])


@pytest.mark.parametrize("case", ["sets_then_finish", "long_set_then_get"])
def test_a_call_waiting_for_the_modules_thread_lets_other_threads_run_and_ends_on_ctrl_c(case):
    result = run_child(case)
    assert result == {"outcome": "interrupted", "watcher_ran": True}


def test_a_module_dropped_while_its_server_stands_still_leaves_no_connection_and_freezes_no_thread():
    result = run_child("drop_while_stopped")
    before, during, _ = result["sockets"]
    assert during > before, result
    # A drop that gives the worker's waits up returns before the watcher may
    # look (it looks every millisecond, when it gets the interpreter lock);
    # one that lasts must let it run.
    if result["drop_s"] >= WATCHER_SEES_S:
        assert result["watcher_ran"], result
    assert result["connection_gone"], result
