"""Child of test_threads_across_restarts.py: threads share one session and
loop mixed calls (reads, sets, subscriptions, polls, listings, sync,
disconnect and connect) while the simulated server is killed and started
again on the same port. After the last start every thread must get its own
values back through the same session, and the process may hold no more
descriptors or threads than before.

Arguments: seed, thread count, restart count. Prints one JSON line with what
it saw. A hang ends the process with every thread's stack (faulthandler)."""
import ctypes
import faulthandler
import functools
import json
import os
import random
import signal
import subprocess
import sys
import threading

import qorvex.core

from conftest import SimServer, wait_until

DEV = "dev2345"
FREQ = f"/{DEV}/oscs/0/freq"
LIMIT_S = 240.0
# Calls each thread makes between two restarts, at least.
CALLS_PER_ROUND = 10
ROUND_LIMIT_S = 60.0
# Calls after the last start; each thread's own set and get must come back.
CHECK_ROUNDS = 5
# Bound of the wait for descriptors and threads to be back at their count.
SETTLE_LIMIT_S = 10.0


def die_with_this_process():
    """A server started from here ends with this process, also when the
    watchdog ends it (servers started by the main thread)."""
    pr_set_pdeathsig = 1
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, signal.SIGKILL)


subprocess.Popen = functools.partial(subprocess.Popen, preexec_fn=die_with_this_process)


def counts():
    return len(os.listdir("/proc/self/fd")), len(os.listdir("/proc/self/task"))


class Worker:
    def __init__(self, daq, index, seed):
        self.daq = daq
        # A node of its own (the device has eight demodulators): a thread
        # that reads back what it set must not meet another thread's set.
        self.offset = f"/{DEV}/demods/{index % 8}/phaseshift"
        self.random = random.Random(seed * 1000 + index)
        self.calls = 0
        self.progress = threading.Condition()
        self.wrong = []  # a call that returned what was not its own
        self.odd = set()  # failures other than ConnectionError, TimeoutError

    def call(self, stop):
        d = self.daq
        op = self.random.choice(["get", "set", "subscribe", "unsubscribe", "poll", "list", "sync", "connect",
                                 "disconnect", "getString"])
        try:
            if op == "get":
                if not isinstance(d.getDouble(self.offset), float):
                    self.wrong.append(op)
            elif op == "set":
                d.setDouble(self.offset, self.random.random())
            elif op == "subscribe":
                d.subscribe([f"/{DEV}/demods/{k}/sample" for k in range(4)])
            elif op == "unsubscribe":
                d.unsubscribe("*")
            elif op == "poll":
                data = d.poll(self.random.choice([0.0, 0.01]), 20, 0, True)
                if any(not key.startswith(f"/{DEV}/") for key in data):
                    self.wrong.append(f"poll keys {list(data)[:3]}")
            elif op == "list":
                nodes = d.listNodes(f"/{DEV}/oscs", 3)
                if any(not n.lower().startswith(f"/{DEV}/oscs") for n in nodes):
                    self.wrong.append(f"listNodes {nodes[:3]}")
            elif op == "sync":
                d.sync()
            elif op == "connect":
                d.connect()
            elif op == "disconnect":
                d.disconnect()
            elif op == "getString":
                if d.getString(f"/{DEV}/features/devtype") != "VarnLI":
                    self.wrong.append(op)
        except (ConnectionError, TimeoutError):
            pass
        except Exception as error:  # noqa: BLE001 - named in the outcome
            self.odd.add(f"{op}: {type(error).__name__}: {str(error)[:120]}")
        with self.progress:
            self.calls += 1
            self.progress.notify_all()

    def run(self, stop):
        while not stop.is_set():
            self.call(stop)

    def wait_calls(self, target):
        with self.progress:
            return self.progress.wait_for(lambda: self.calls >= target, ROUND_LIMIT_S)

    def check(self):
        """Its own value, set and read back on a live connection."""
        d = self.daq
        value = self.random.random()
        d.connect()
        d.setDouble(self.offset, value)
        got = d.getDouble(self.offset)
        return got == value or f"{self.offset}: set {value}, got {got}"


def restart(server, port, while_down=lambda: None):
    server.process.kill()
    server.process.wait()
    while_down()
    return SimServer("--device", f"VarnLI:{DEV}", port=port)


def connect_refused(daq):
    try:
        daq.connect()
    except ConnectionError:
        return
    raise AssertionError("connect() to a killed server succeeded")


def main():
    seed, threads, restarts = (int(a) for a in sys.argv[1:4])
    faulthandler.dump_traceback_later(LIMIT_S, exit=True)
    server = SimServer("--device", f"VarnLI:{DEV}")
    port = server.port
    daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
    daq.getDouble(FREQ)
    # One connect while the server is down first: its probe for an
    # orchestrator starts the connection thread that the session keeps.
    server = restart(server, port, lambda: connect_refused(daq))
    daq.connect()
    before = counts()
    stop = threading.Event()
    workers = [Worker(daq, k, seed) for k in range(threads)]
    running = [threading.Thread(target=w.run, args=(stop,)) for w in workers]
    for t in running:
        t.start()
    stalled = []
    for _ in range(restarts):
        for w in workers:
            if not w.wait_calls(w.calls + CALLS_PER_ROUND):
                stalled.append(w.offset)
        server = restart(server, port)
    for w in workers:
        if not w.wait_calls(w.calls + CALLS_PER_ROUND):
            stalled.append(w.offset)
    stop.set()
    for t in running:
        t.join(ROUND_LIMIT_S)
    seen = {"stalled": stalled, "alive": sum(t.is_alive() for t in running),
            "wrong": [x for w in workers for x in w.wrong], "odd": sorted({x for w in workers for x in w.odd})}
    # After the last start: each thread's own value through the same session,
    # from all threads at once.
    checks = []
    lock = threading.Lock()

    def check(w):
        for _ in range(CHECK_ROUNDS):
            try:
                outcome = w.check()
            except Exception as error:  # noqa: BLE001 - named in the outcome
                outcome = f"{type(error).__name__}: {str(error)[:160]}"
            with lock:
                checks.append(outcome)

    checking = [threading.Thread(target=check, args=(w,)) for w in workers]
    for t in checking:
        t.start()
    for t in checking:
        t.join(ROUND_LIMIT_S)
    seen["failed checks"] = [c for c in checks if c is not True]
    seen["checks"] = len(checks)
    daq.disconnect()
    del daq
    # The reader threads of killed servers' outputs end on their own.
    wait_until(lambda: all(a <= b for a, b in zip(counts(), before)), SETTLE_LIMIT_S)
    seen["before"], seen["after"] = before, counts()
    server.stop()
    print(json.dumps(seen), flush=True)


if __name__ == "__main__":
    main()
