"""Child of test_wait_table.py: one kind of wait of the library on a stopped
server, made on the main thread while a pure-Python thread ticks every
millisecond, with a SIGINT handler of the script's own that raises.

Arguments: port of the simulated server, its process id, the case (a key of
CASES), the device's serial.

Prints "waiting" once the main thread's call is about to wait (the parent
sends SIGINT a second later), then as JSON: how the call ended, how often
the ticker ticked between the call's start and the handler, how long the
call took in all, and what the session does once the server goes on
("after", see after_the_cut)."""
import json
import os
import signal
import sys
import threading
import time

import numpy as np

import qorvex.core

from process_stop import stop_process

TICK_S = 0.001
# What another thread is given to get inside its own call before the main
# thread's call starts; the main thread's call waits either way.
HEAD_START_S = 0.3
# A compile of several seconds undisturbed (three million compile-time
# statements, well under the compiler's work limits): the signal comes a
# second into it even on a quick machine.
CADL = ("cvar i;\ncvar j;\ncvar s = 0;\nfor (i = 0; i < 100; i++) {\n  for (j = 0; j < 1000; j++) {\n"
        + "    s = s + 1;\n" * 30 + "  }\n}\n")


class OwnStop(Exception):
    """What the script's own SIGINT handler raises."""


ticks = 0
ticks_at_signal = None


def ticker():
    global ticks
    while True:
        time.sleep(TICK_S)
        ticks += 1


def raising_handler(signum, frame):
    global ticks_at_signal
    if ticks_at_signal is None:
        ticks_at_signal = ticks
    raise OwnStop()


def beside(call):
    """`call` on a daemon thread of its own, given a head start."""
    def run():
        try:
            call()
        except Exception:  # noqa: BLE001 - the server is stopped: it fails in time
            pass
    threading.Thread(target=run, daemon=True).start()
    time.sleep(HEAD_START_S)


def case_call(name, daq, dev, port, stop_server):
    """Stops the server (and starts what the case waits for beside it);
    returns the main thread's call."""
    offset = f"/{dev}/auxouts/0/offset"
    sample = f"/{dev}/demods/0/sample"
    if name == "compile":
        return lambda: qorvex.core.compile_cadl(CADL, "VarnLI")
    if name == "module's thread":
        # The module's subscribe waits for its thread, which waits for the
        # server.
        sw = daq.sweep()
        sw.set("device", dev)
        stop_server()
        beside(sw.read)
        return lambda: sw.subscribe(sample)
    if name == "poll turn":
        daq.subscribe(sample)
        stop_server()
        beside(lambda: daq.poll(30.0, 100, 0, True))
        return lambda: daq.poll(0.1, 100, 0, True)
    stop_server()
    if name == "reply":
        return lambda: daq.getDouble(offset)
    if name == "sync":
        return daq.sync
    if name == "subscribe":
        return lambda: daq.subscribe(sample)
    if name == "write":
        vector = np.zeros(2 << 20, dtype=np.float64)
        return lambda: daq.setVector(f"/{dev}/awgs/0/waveform/waves/0", vector)
    if name == "library lock":
        beside(lambda: daq.getDouble(offset))
        return lambda: daq.getDouble(offset)
    if name == "another thread's call":
        beside(lambda: daq.set([(offset, 0.1), (f"/{dev}/auxouts/1/offset", 0.2)]))
        return lambda: daq.getInt(f"/{dev}/demods/0/enable")
    if name == "new session":
        return lambda: qorvex.core.qxDAQServer("127.0.0.1", port, 6)
    if name == "list set":
        return lambda: daq.set([(offset, 0.1), (f"/{dev}/auxouts/1/offset", 0.2)])
    raise SystemExit(f"no case {name!r}")


def after_the_cut(name, daq, dev, resume_server):
    """The server goes on; the session must answer the next call with its
    own answer, never with a late one to the cut call (a write cut mid-frame
    goes on with the next call's write). "ok", or what went wrong."""
    if name in ("compile", "new session"):
        return "ok"
    resume_server()
    node = f"/{dev}/auxouts/2/offset"
    for value in (0.25, 0.75):
        daq.setDouble(node, value)
        got = daq.getDouble(node)
        if got != value:
            return f"set {value}, got {got}"
    return "ok"


def main():
    port, pid, name, dev = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
    daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
    daq.setInt(f"/{dev}/demods/0/enable", 1)

    def stop_server():
        stop_process(pid)

    call = case_call(name, daq, dev, port, stop_server)
    threading.Thread(target=ticker, daemon=True).start()
    signal.signal(signal.SIGINT, raising_handler)
    start = time.monotonic()
    print("waiting", flush=True)
    try:
        call()
        outcome = "returned"
    except OwnStop:
        outcome = "interrupted"
    except Exception as error:  # noqa: BLE001 - reported
        outcome = f"failed: {type(error).__name__}: {error}"
    took = time.monotonic() - start
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        after = after_the_cut(name, daq, dev, lambda: os.kill(pid, signal.SIGCONT))
    except Exception as error:  # noqa: BLE001 - reported
        after = f"failed: {type(error).__name__}: {error}"
    print(json.dumps({"outcome": outcome, "ticks": ticks_at_signal, "took": took, "after": after}), flush=True)
    # The daemon threads still wait on the stopped server.
    os._exit(0)


if __name__ == "__main__":
    main()
