"""Child of test_thread_pairs.py: every pair of public calls of a session and
of a module, and a sample of triples, each call looped on a thread of its own
against one session for a short while, each call's own result checked.

Arguments: port of the simulated server, seconds per pair, the number of
triples and the seed they are drawn with, then optionally the names of the
calls to pair (default: all).

Prints one JSON line as each pair starts ({"start": [a, b]}) and one as it
ends ({"pair": [a, b], "errors": [...], "calls": [n, m]}), then {"done": true}.
A pair that does not end within PAIR_LIMIT_S makes faulthandler print every
thread's stack to stderr and end the process (exit code 1): a hang is a
failure with both threads' stacks."""
import faulthandler
import itertools
import json
import random
import sys
import threading
import time

import numpy as np

import qorvex.core

DEV = "dev4100"
CLOCKBASE = 1.8e9
# A stream of about 100 kSa/s: a poll's columns outgrow the room of the last
# poll whenever a long poll follows a short one.
RATE = CLOCKBASE / 16000
SAMPLES = [f"/{DEV}/demods/{k}/sample" for k in range(3)]
DOUBLES = [f"/{DEV}/auxouts/{k}/offset" for k in range(3)]
# The second node of a thread's list of sets.
FREQS = [f"/{DEV}/oscs/{k}/freq" for k in range(3)]
PAIR_LIMIT_S = 30.0
# Short polls size the columns small; the long ones after them must grow them.
POLL_SECONDS = [0.002, 0.06, 0.004, 0.12]
GONE = "Illegal handle. This module was cleared with clear(), which ends it; make a new module to go on."


class Thread:
    """What one of the pair's threads knows: its own paths and values."""

    serial = itertools.count(1)

    def __init__(self, daq, module, index):
        self.daq = daq
        self.module = module
        self.double = DOUBLES[index]
        self.freq = FREQS[index]
        self.sample = SAMPLES[index]
        self.expected = None
        self.last = {}  # path -> last timestamp this thread's polls got
        self.polls = 0


def check(condition, text):
    if not condition:
        raise AssertionError(text)


def get(t):
    value = t.daq.getDouble(t.double)
    if t.expected is not None:
        check(value == t.expected, f"getDouble({t.double}) gave {value}, set {t.expected}")


def set_(t):
    value = next(Thread.serial) * 1e-6
    t.daq.setDouble(t.double, value)
    t.expected = value


def set_list(t):
    # A transaction: no other thread's set may enter between its pairs.
    value = next(Thread.serial) * 1e-6
    t.daq.set([(t.double, value), (t.freq, 1000.0 + value)])
    t.expected = value


def set_one(t):
    value = next(Thread.serial) * 1e-6
    t.daq.set([(t.double, value)])
    t.expected = value


def set_deprecated(t):
    value = next(Thread.serial) * 1e-6
    t.daq.setDeprecated([(t.double, value)])
    t.expected = value


def sync(t):
    check(t.daq.sync() is None, "sync returned a value")


def list_nodes(t):
    nodes = [n.lower() for n in t.daq.listNodes(f"/{DEV}/auxouts", recursive=True, leavesonly=True)]
    check(t.double in nodes, f"listNodes lacks {t.double}: {nodes[:4]}...")


def subscribe(t):
    t.daq.subscribe(t.sample)


def unsubscribe(t):
    t.daq.unsubscribe(t.sample)


def poll(t):
    seconds = POLL_SECONDS[t.polls % len(POLL_SECONDS)]
    t.polls += 1
    data = t.daq.poll(seconds, 10, 0, True)
    check(isinstance(data, dict), f"poll gave {type(data)}")
    for path, node in data.items():
        check(path in SAMPLES, f"poll gave {path}, which no one subscribed")
        ts = np.asarray(node["timestamp"], dtype=np.int64)
        check(len(node["x"]) == ts.size, f"{path}: columns of different lengths")
        if ts.size == 0:
            continue
        check(bool(np.all(np.diff(ts) > 0)), f"{path}: timestamps repeat or go back within a poll")
        check(ts[0] > t.last.get(path, -1), f"{path}: a sample of an earlier poll again")
        t.last[path] = int(ts[-1])


def poll_event(t):
    data = t.daq.pollEvent(5)
    check(isinstance(data, dict) and len(data) <= 1, f"pollEvent gave {data!r:.80}")


def execute(t):
    t.module.execute()


def read(t):
    check(isinstance(t.module.read(True), dict), "read gave no dict")


def finish(t):
    t.module.finish()


def clear(t):
    # A module of its own: a cleared one refuses every later call.
    module = t.daq.pidAdvisor()
    module.clear()
    try:
        module.finished()
    except qorvex.core.errors.CoreError as error:
        check(str(error) == GONE, f"a cleared module raised {error}")
    else:
        raise AssertionError("a cleared module still answered")


CALLS = {"get": get, "set": set_, "setList": set_list, "setOne": set_one, "setDeprecated": set_deprecated,
         "sync": sync, "listNodes": list_nodes, "subscribe": subscribe,
         "unsubscribe": unsubscribe, "poll": poll, "pollEvent": poll_event, "execute": execute, "read": read,
         "finish": finish, "clear": clear}


def run_pair(daq, module, names, seconds):
    threads = [Thread(daq, module, i) for i in range(len(names))]
    start = threading.Barrier(len(names))
    errors = [[] for _ in names]
    calls = [0 for _ in names]

    def loop(i):
        call, t = CALLS[names[i]], threads[i]
        start.wait()
        end = time.monotonic() + seconds
        while True:
            try:
                call(t)
            except Exception as error:  # noqa: BLE001 - reported with the call's name
                if len(errors[i]) < 3:
                    errors[i].append(f"{names[i]}: {type(error).__name__}: {error}")
            calls[i] += 1
            if time.monotonic() >= end:
                return

    runners = [threading.Thread(target=loop, args=(i,), name=names[i]) for i in range(len(names))]
    for r in runners:
        r.start()
    for r in runners:
        r.join()
    return [e for each in errors for e in each], calls


def main():
    port, seconds, triples, seed = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    names = sys.argv[5:] or list(CALLS)
    daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
    for path in SAMPLES:
        base = path[: -len("sample")]
        daq.setInt(base + "enable", 1)
        daq.syncSetDouble(base + "rate", RATE)
    module = daq.pidAdvisor()
    draw = random.Random(seed)
    cases = list(itertools.combinations_with_replacement(names, 2))
    cases += [tuple(draw.choice(names) for _ in range(3)) for _ in range(triples)]
    for pair in cases:
        print(json.dumps({"start": pair}), flush=True)
        faulthandler.dump_traceback_later(PAIR_LIMIT_S, exit=True)
        # Both streams on, so that polls have data to share out.
        daq.subscribe(SAMPLES)
        errors, calls = run_pair(daq, module, pair, seconds)
        faulthandler.cancel_dump_traceback_later()
        print(json.dumps({"pair": pair, "errors": errors, "calls": calls}), flush=True)
    print(json.dumps({"done": True}), flush=True)


if __name__ == "__main__":
    main()
