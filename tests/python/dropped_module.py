"""Child process of test_module_teardown.py: a sweeper's thread blocks on a
server that stopped answering; the script drops the module (after clear() or
not) and its server object, then waits for the thread to end once the parent
has killed the server. A crash shows as the child's exit status.

Arguments: port of the simulated server, its process id, "clear" or "drop"."""
import json
import os
import sys

import qorvex.core

from conftest import wait_until
from process_stop import stop_process

DEV = "dev2345"
# Bounds only, so that a broken child does not hang its test.
THREAD_END_S = 60.0


def threads_named(name):
    found = 0
    for task in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{task}/comm") as f:
                found += f.read().strip() == name
        except (FileNotFoundError, ProcessLookupError):
            pass  # ended meanwhile (the read of an ended thread's name fails either way)
    return found


def failure(call):
    try:
        call()
    except Exception as error:
        return str(error)
    return None


port, pid, how = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
sweep = daq.sweep()
sweep.set("device", DEV)
sweep.set("gridnode", "oscs/0/freq")
sweep.subscribe(f"/{DEV}/demods/0/sample")
sweep.execute()
stop_process(pid)
result = {"subscribe": failure(lambda: sweep.subscribe(f"/{DEV}/demods/1/sample"))}
if how == "clear":
    result["clear"] = failure(sweep.clear)
del sweep
del daq
print("dropped", flush=True)
# The parent kills the server now: the blocked request fails and the thread
# goes on with whatever it still holds.
sys.stdin.readline()
result["thread_ended"] = wait_until(lambda: threads_named("sweep") == 0, THREAD_END_S)
print(json.dumps(result), flush=True)
