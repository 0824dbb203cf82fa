"""Child process of test_module_stalled_drop.py: one measuring module under
way against a simulated server; the child stops the server (SIGSTOP), drops
the module (del and a garbage collection), and after the parent has let the
server go on (SIGCONT) and then killed it, drops its server object and
waits for the module's threads to end. A crash shows as the exit status.

Arguments: case (see module_cases.KINDS), server port, server process id,
the directory for files, "module" (drop the module only) or "both" (its
server object too, while the server is stopped). Prints "dropped", then
"answered" once a request went through after SIGCONT (on a new server
object for "both"), then one JSON line."""
import gc
import json
import os
import signal
import sys
import time

import qorvex.core

from conftest import wait_until
from module_cases import KINDS, module_threads
from process_stop import stop_process

# Bounds only, so that a broken child does not hang its test.
THREAD_END_S = 60.0


def main():
    kind, devices = sys.argv[1].split(":")[0], sys.argv[1].split(":")[1].split(",")
    port, pid, directory, how = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
    os.makedirs(directory, exist_ok=True)
    daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
    case = KINDS[kind](daq, devices, directory)
    case.start()
    stop_process(pid)
    began = time.monotonic()
    del case
    if how == "both":
        del daq
    gc.collect()
    result = {"drop_s": round(time.monotonic() - began, 2)}
    print("dropped", flush=True)
    sys.stdin.readline()  # the server goes on again
    try:
        if how == "both":
            daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
        daq.getInt(f"/{devices[0]}/demods/0/enable")
        result["after_cont"] = "answered"
    except Exception as error:  # the session may have given the server up meanwhile
        result["after_cont"] = str(error).splitlines()[0]
    print("answered", flush=True)
    sys.stdin.readline()  # the server is gone
    del daq
    gc.collect()
    result["threads_ended"] = wait_until(lambda: module_threads() == 0, THREAD_END_S)
    print(json.dumps(result), flush=True)


main()
