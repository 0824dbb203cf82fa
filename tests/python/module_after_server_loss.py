"""Child process of the module matrix: runs one measuring module against a
simulated server, tells the parent once the work is under way, and after the
parent has killed the server watches how the module ends. Then it drops the
module (after clear() or not) and its server object; a crash shows as the
child's exit status.

Arguments: case name (see CASES), server port, "clear" or "drop", the
watch bound in seconds, the directory for files. Prints "running" and then
one JSON line: {"outcome": ..., "seconds": ..., "detail": ...}."""
import json
import os
import sys
import time

import qorvex.core

from module_cases import KINDS

# How long the module is watched after its raised failure.
AFTER_S = 5.0


def poll_state(case, bound):
    """The case's first ended/failed state or raised failure within `bound` s."""
    began = time.monotonic()
    while time.monotonic() - began < bound:
        try:
            found = case.state()
        except Exception as error:  # the failure reaches the caller
            return "raised", str(error).splitlines()[0]
        if found:
            return found
        time.sleep(0.05)
    return "silent", ""


def watch(case, bound):
    """How the case stands once its server is gone, within `bound` seconds,
    and what it says after a raised failure (the failure is raised once)."""
    began = time.monotonic()
    outcome, detail = poll_state(case, bound)
    seconds = time.monotonic() - began
    if outcome == "raised":
        after, said = poll_state(case, AFTER_S)
        detail = f"{detail} | then {after}: {said}"
    return outcome, seconds, detail


def main():
    kind, devices = sys.argv[1].split(":")[0], sys.argv[1].split(":")[1].split(",")
    port, how, bound, directory = int(sys.argv[2]), sys.argv[3], float(sys.argv[4]), sys.argv[5]
    os.makedirs(directory, exist_ok=True)
    daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
    case = KINDS[kind](daq, devices, directory)
    case.start()
    print("running", flush=True)
    sys.stdin.readline()  # the parent has killed the server
    outcome, seconds, detail = watch(case, bound)
    if how == "clear":
        try:
            case.module.clear()
        except Exception:
            pass  # a clear after the loss may say so; dropping must still hold
    del case
    del daq
    print(json.dumps({"outcome": outcome, "seconds": round(seconds, 2), "detail": str(detail)}), flush=True)


main()
