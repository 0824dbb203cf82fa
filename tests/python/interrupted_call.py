"""Child process of test_interrupt.py: makes one long blocking call, says so on
stdout, and reports as JSON how the call ended once SIGINT has arrived.

Arguments: port of the simulated server, its process id, the call's name."""
import json
import os
import signal
import sys
import threading
import time

import numpy as np

import qorvex.core

DEV = "dev2345"
SAMPLE = f"/{DEV}/demods/0/sample"
LONG_S = 30.0
# The polls around the interrupted one record for a tenth of a second and
# then wait up to this for the first sample: on a loaded machine the first
# ones can come later than the recording time.
FIRST_SAMPLE_MS = 20000


def announce_when_inside(entering):
    # The main thread gives up the interpreter lock only inside the blocking
    # call, so this line is printed once the call waits.
    entering.wait()
    print("waiting", flush=True)


def interrupted(call):
    entering = threading.Event()
    threading.Thread(target=announce_when_inside, args=(entering,), daemon=True).start()
    try:
        entering.set()
        call()
        return "returned"
    except KeyboardInterrupt:
        return "interrupted"
    except Exception as error:  # the call's own failure, e.g. a time-out
        return f"failed: {error}"


def poll_keeps_data():
    daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
    daq.subscribe(SAMPLE)
    before = daq.poll(0.1, FIRST_SAMPLE_MS, 0, True)[SAMPLE]["timestamp"]
    outcome = interrupted(lambda: daq.poll(LONG_S, 100, 0, True))
    after = daq.poll(0.1, FIRST_SAMPLE_MS, 0, True)[SAMPLE]["timestamp"]
    steps = np.diff(np.concatenate([before, after]).astype(np.int64))
    return {"outcome": outcome, "steps": sorted(set(steps.tolist())), "after": len(after)}


def wait_until_stopped(pid, limit_s=10.0):
    # SIGSTOP takes effect asynchronously: a server thread still running could
    # answer the call, which would then return before the interrupt arrives.
    deadline = time.monotonic() + limit_s
    tasks = f"/proc/{pid}/task"
    while time.monotonic() < deadline:
        states = []
        for task in os.listdir(tasks):
            with open(f"{tasks}/{task}/stat") as f:
                states.append(f.read().rsplit(")", 1)[1].split()[0])
        if all(state in ("T", "t") for state in states):
            return
        os.sched_yield()
    raise RuntimeError("the server did not stop")


def with_server_stopped(make_call):
    daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
    call = make_call(daq)
    os.kill(server_pid, signal.SIGSTOP)
    wait_until_stopped(server_pid)
    try:
        outcome = interrupted(call)
    finally:
        os.kill(server_pid, signal.SIGCONT)
    # The session answers again once the server does.
    usable = daq.getInt(f"/{DEV}/demods/0/enable") in (0, 1)
    return {"outcome": outcome, "usable": usable}


def module_subscribe(daq):
    module = daq.record()
    return lambda: module.subscribe(SAMPLE)


CALLS = {
    "poll": poll_keeps_data,
    "pollEvent": lambda: with_server_stopped(lambda daq: lambda: daq.pollEvent(int(LONG_S * 1000))),
    "sync": lambda: with_server_stopped(lambda daq: daq.sync),
    "module subscribe": lambda: with_server_stopped(module_subscribe),
}

if __name__ == "__main__":
    port, server_pid, name = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    print(json.dumps(CALLS[name]()), flush=True)
