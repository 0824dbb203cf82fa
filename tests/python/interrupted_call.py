"""Child process of test_interrupt.py: makes one long blocking call, says so on
stdout, and reports as JSON how the call ended once SIGINT has arrived.

Arguments: port of the simulated server, its process id, the call's name."""
import json
import os
import signal
import sys
import time

import numpy as np

import qorvex.core
from process_stop import stop_process

DEV = "dev2345"
SAMPLE = f"/{DEV}/demods/0/sample"
LONG_S = 30.0
# The polls around the interrupted one record for a tenth of a second and
# then wait up to this for the first sample: on a loaded machine the first
# ones can come later than the recording time.
FIRST_SAMPLE_MS = 20000


def interrupted(call, expected=KeyboardInterrupt):
    """Runs `call` after saying so on stdout; the parent sends SIGINT a while
    later. Returns how the call ended and when the interrupt (`expected`, what
    the SIGINT handler raises) was caught."""
    print("waiting", flush=True)
    try:
        call()
        return "returned", None
    except expected:
        return "interrupted", time.monotonic()
    except Exception as error:  # the call's own failure, e.g. a time-out
        return f"failed: {type(error).__name__}: {error}", None


def poll_keeps_data():
    daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
    daq.subscribe(SAMPLE)
    before = daq.poll(0.1, FIRST_SAMPLE_MS, 0, True)[SAMPLE]["timestamp"]
    outcome, caught = interrupted(lambda: daq.poll(LONG_S, 100, 0, True))
    after = daq.poll(0.1, FIRST_SAMPLE_MS, 0, True)[SAMPLE]["timestamp"]
    steps = np.diff(np.concatenate([before, after]).astype(np.int64))
    return {"outcome": outcome, "caught": caught, "steps": sorted(set(steps.tolist())), "after": len(after)}


def stop_server():
    stop_process(server_pid)


def usable(daq):
    return daq.getInt(f"/{DEV}/demods/0/enable") in (0, 1)


def with_server_stopped(make_call, **checks):
    daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
    call = make_call(daq)
    stop_server()
    try:
        outcome, caught = interrupted(call)
    finally:
        os.kill(server_pid, signal.SIGCONT)
    # The session answers again once the server does.
    return {"outcome": outcome, "caught": caught, "usable": usable(daq), **{k: f(daq) for k, f in checks.items()}}


def construction():
    stop_server()
    try:
        outcome, caught = interrupted(lambda: qorvex.core.qxDAQServer("127.0.0.1", port, 6))
    finally:
        os.kill(server_pid, signal.SIGCONT)
    return {"outcome": outcome, "caught": caught, "usable": usable(qorvex.core.qxDAQServer("127.0.0.1", port, 6))}


def reconnection():
    daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
    daq.disconnect()
    stop_server()
    try:
        outcome, caught = interrupted(daq.connect)
    finally:
        os.kill(server_pid, signal.SIGCONT)
    daq.connect()
    return {"outcome": outcome, "caught": caught, "usable": usable(daq)}


def module_subscribe(daq):
    module = daq.record()
    return lambda: module.subscribe(SAMPLE)


def sync(daq):
    # A broker syncs the kernels it has reached so far: reach the device first.
    usable(daq)
    return daq.sync


def unsubscribe(daq):
    daq.subscribe(SAMPLE)
    return lambda: daq.unsubscribe(SAMPLE)


def answered(daq):
    """Sets and gets after an interrupted set see their own replies, not the
    late ones of the interrupted set."""
    daq.set([(DOUBLE, 2.5), (f"/{DEV}/demods/0/enable", 1)])
    daq.set([(DOUBLE, 3.5)])
    return daq.getDouble(DOUBLE) == 3.5 and daq.getInt(f"/{DEV}/demods/0/enable") == 1


def set_interrupted(make_call):
    return with_server_stopped(make_call, answered=answered)


def module_set():
    # Choosing the device makes the sweeper ask the server about it.
    made = {}

    def make_call(daq):
        made["sweep"] = daq.sweep()
        return lambda: made["sweep"].set([("device", DEV), ("start", 95e3)])

    def module_answered(daq):
        made["sweep"].set([("device", DEV), ("start", 96e3)])
        return made["sweep"].getDouble("start") == 96e3 and answered(daq)

    return with_server_stopped(make_call, answered=module_answered)


def stopped(call):
    """A call made while the server is stopped, on a session made before."""
    return lambda: with_server_stopped(lambda daq: lambda: call(daq))


DOUBLE = f"/{DEV}/system/sim/double"
WAVE = f"/{DEV}/awgs/0/waveform/waves/0"
CALLS = {
    "poll": poll_keeps_data,
    "pollEvent": stopped(lambda daq: daq.pollEvent(int(LONG_S * 1000))),
    "sync": lambda: with_server_stopped(sync),
    "module subscribe": lambda: with_server_stopped(module_subscribe),
    "getDouble": stopped(lambda daq: daq.getDouble(DOUBLE)),
    "getInt": stopped(lambda daq: daq.getInt(f"/{DEV}/demods/0/enable")),
    "getString": stopped(lambda daq: daq.getString(f"/{DEV}/features/devtype")),
    "getSample": stopped(lambda daq: daq.getSample(SAMPLE)),
    "get": stopped(lambda daq: daq.get(DOUBLE)),
    "getList": stopped(lambda daq: daq.getList(DOUBLE)),
    "set pair": lambda: set_interrupted(lambda daq: lambda: daq.set([(DOUBLE, 1.5)])),
    "set pairs": lambda: set_interrupted(lambda daq: lambda: daq.set([(DOUBLE, 1.5), (f"/{DEV}/demods/0/enable", 0)])),
    "set pairs with a vector": lambda: set_interrupted(
        lambda daq: lambda: daq.set([(DOUBLE, 1.5), (WAVE, np.zeros(64))])),
    "module set": module_set,
    "setDouble": stopped(lambda daq: daq.setDouble(DOUBLE, 1.5)),
    "syncSetDouble": stopped(lambda daq: daq.syncSetDouble(DOUBLE, 1.5)),
    "listNodes": stopped(lambda daq: daq.listNodes(f"/{DEV}/demods/0", recursive=True)),
    "listNodesJSON": stopped(lambda daq: daq.listNodesJSON(f"/{DEV}/demods/0")),
    "setVector": stopped(lambda daq: daq.setVector(WAVE, np.zeros(64))),
    "subscribe": stopped(lambda daq: daq.subscribe(SAMPLE)),
    "unsubscribe": lambda: with_server_stopped(unsubscribe),
    "constructor": construction,
    "connect": reconnection,
}

if __name__ == "__main__":
    port, server_pid, name = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    # "broker NAME": the same call on a session through the orchestrator at
    # `port`; the session is made the same way, only the server differs.
    print(json.dumps(CALLS[name.removeprefix("broker ")]()), flush=True)
