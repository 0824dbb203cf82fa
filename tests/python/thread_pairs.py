"""Child of test_thread_pairs.py: pairs and triples of public calls of a
session and of its modules, each call looped on a thread of its own (the
main thread among them) against one session for a short while, each call's
own result checked.

The calls are made from the bound methods themselves: every public method of
qxDAQServer and of each module class becomes one or more operations through
RULES (session) and MODULE_RULES (module, by method name). A method no rule
covers stops the run: a new method gets its rule before it is paired.

Before the cases, each operation used runs twice alone: what it gives alone
(its result's type, or its error's class) is what it must give beside the
others. Operations that change what the others find (connect, disconnect,
devices) and the calls of a module whose state the others change may give
any error of the library beside them, except a time-out they never gave
alone; no operation may raise anything but the library's errors.

usage: thread_pairs.py PORT SECONDS PAIRS TRIPLES SEED HANDLER [OP ...]
PAIRS and TRIPLES: how many of each to draw with SEED ("all" pairs: every
one); HANDLER: "default" (Python's), "flag" or "print", a SIGINT handler of
the script's own (the parent then sends SIGINT throughout); OP: the
operations to draw from (default: all).

Writes one JSON line as each case starts ({"start": [...]}) and one as it
ends ({"case": [...], "errors": [...], "calls": [...]}), then
{"done": true, "handled": n} to the descriptor that was standard output
(standard output itself goes to /dev/null: help() prints there). A case that
does not end within CASE_LIMIT_S makes faulthandler print every thread's
stack to stderr and end the process (exit code 1)."""
import faulthandler
import itertools
import json
import os
import random
import re
import shutil
import signal
import sys
import tempfile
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
INTS = [f"/{DEV}/sigouts/{k}/enables/{k}" for k in range(3)]
CASE_LIMIT_S = 60.0
# Short polls size the columns small; the long ones after them must grow them.
POLL_SECONDS = [0.002, 0.06, 0.004, 0.12]
GONE = "Illegal handle. This module was cleared with clear(), which ends it; make a new module to go on."
ERRORS = qorvex.core.errors
# Where the child's logs and module saves go (made by main).
WORK = os.path.join(tempfile.gettempdir(), f"qorvex-thread-pairs-{os.getpid()}")


class Thread:
    """What one of the case's threads knows: its own paths and values."""

    serial = itertools.count(1)

    def __init__(self, daq, modules, index):
        self.daq = daq
        self.modules = modules
        self.index = index
        self.double = DOUBLES[index]
        self.freq = FREQS[index]
        self.sample = SAMPLES[index]
        self.expected = None
        self.last = {}  # path -> last timestamp this thread's polls got
        self.polls = 0

    def value(self):
        return next(Thread.serial) * 1e-6


def check(condition, text):
    if not condition:
        raise AssertionError(text)


def is_type(kind):
    def checked(value):
        check(isinstance(value, kind), f"gave {type(value).__name__}, not {kind}")
    return checked


# ---- the session's operations ----


def get_double(t):
    value = t.daq.getDouble(t.double)
    if t.expected is not None:
        check(value == t.expected, f"getDouble({t.double}) gave {value}, set {t.expected}")


def set_double(t):
    value = t.value()
    t.daq.setDouble(t.double, value)
    t.expected = value


def set_list(t):
    # A transaction: no other thread's set may enter between its pairs.
    value = t.value()
    t.daq.set([(t.double, value), (t.freq, 1000.0 + value)])
    t.expected = value


def set_one(t):
    value = t.value()
    t.daq.set([(t.double, value)])
    t.expected = value


def set_path_value(t):
    value = t.value()
    t.daq.set(t.double, value)
    t.expected = value


def set_deprecated(t):
    value = t.value()
    t.daq.setDeprecated([(t.double, value)])
    t.expected = value


def sync_set_double(t):
    value = t.value()
    check(t.daq.syncSetDouble(t.double, value) == value, "syncSetDouble gave another value")
    t.expected = value


def list_nodes(t):
    nodes = [n.lower() for n in t.daq.listNodes(f"/{DEV}/auxouts", recursive=True, leavesonly=True)]
    check(t.double in nodes, f"listNodes lacks {t.double}: {nodes[:4]}...")


def poll(t):
    seconds = POLL_SECONDS[t.polls % len(POLL_SECONDS)]
    t.polls += 1
    data = t.daq.poll(seconds, 10, 0, True)
    check(isinstance(data, dict), f"poll gave {type(data)}")
    for path, node in data.items():
        check(path in SAMPLES or path in DOUBLES, f"poll gave {path}, which no one subscribed or asked for")
        if path in DOUBLES:
            continue  # a value getAsEvent asked for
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


def reconnect(t):
    t.daq.disconnect()
    t.daq.connect()


def made_and_cleared(maker, *args):
    # A module of its own: a cleared one refuses every later call.
    def operation(t):
        module = getattr(t.daq, maker)(*args)
        module.clear()
        try:
            module.finished()
        except ERRORS.CoreError as error:
            check(str(error) == GONE, f"a cleared module raised {error}")
        else:
            raise AssertionError("a cleared module still answered")
    return operation


def call(method, *args, result=None):
    """An operation that calls the session's `method` with `args` (callables
    are given the thread) and hands the result to `result`."""
    def operation(t):
        value = getattr(t.daq, method)(*[a(t) if callable(a) else a for a in args])
        if result is not None:
            result(value)
    return operation


own_double = lambda t: t.double  # noqa: E731
own_int = lambda t: INTS[t.index]  # noqa: E731
own_sample = lambda t: t.sample  # noqa: E731
own_value = lambda t: t.value()  # noqa: E731
STRING = f"/{DEV}/features/devtype"
COMPLEX = f"/{DEV}/system/sim/complex"
VECTOR = f"/{DEV}/system/sim/double"
DIO = f"/{DEV}/dios/0/input"
AUXIN = f"/{DEV}/auxins/0/sample"

# Method of qxDAQServer -> its operations (name -> operation). Every public
# method needs an entry, except the module makers: each of their operations
# makes a module and clears it.
RULES = {
    "asyncGetAsEvent": {"asyncGetAsEvent": call("asyncGetAsEvent", own_double)},
    "asyncSetDouble": {"asyncSetDouble": call("asyncSetDouble", own_double, own_value)},
    "asyncSetInt": {"asyncSetInt": call("asyncSetInt", own_int, 1)},
    "asyncSetString": {"asyncSetString": call("asyncSetString", f"/{DEV}/system/sim/string", "abc")},
    "connect": {"connect": call("connect")},
    "connectDevice": {"connectDevice": call("connectDevice", DEV, "1GbE")},
    "disconnect": {"disconnect+connect": reconnect},
    "disconnectDevice": {"disconnectDevice": call("disconnectDevice", "dev9999")},
    "echoDevice": {"echoDevice": call("echoDevice", DEV)},
    "flush": {"flush": call("flush")},
    "get": {"get": call("get", own_double, result=is_type(dict))},
    "getAsEvent": {"getAsEvent": call("getAsEvent", own_double)},
    "getAuxInSample": {"getAuxInSample": call("getAuxInSample", AUXIN, result=is_type(dict))},
    "getByte": {"getByte": call("getByte", STRING, result=is_type(str))},
    "getComplex": {"getComplex": call("getComplex", COMPLEX, result=is_type(complex))},
    "getConnectionAPILevel": {"getConnectionAPILevel": call("getConnectionAPILevel", result=is_type(int))},
    "getDIO": {"getDIO": call("getDIO", DIO, result=is_type(dict))},
    "getDebugLogpath": {"getDebugLogpath": call("getDebugLogpath", result=is_type(str))},
    "getDouble": {"getDouble": get_double},
    "getInt": {"getInt": call("getInt", own_int, result=is_type(int))},
    "getList": {"getList": call("getList", f"/{DEV}/auxouts", result=is_type(list))},
    "getSample": {"getSample": call("getSample", own_sample, result=is_type(dict))},
    "getString": {"getString": call("getString", STRING, result=is_type(str))},
    "getStringUnicode": {"getStringUnicode": call("getStringUnicode", STRING, result=is_type(str))},
    "help": {"help": call("help", own_double)},
    "listNodes": {"listNodes": list_nodes},
    "listNodesJSON": {"listNodesJSON": call("listNodesJSON", f"/{DEV}/auxouts", result=is_type(str))},
    "logOff": {"logOff": call("logOff")},
    "logOn": {"logOn": call("logOn", 0, os.path.join(WORK, "log"))},
    "poll": {"poll": poll},
    "pollEvent": {"pollEvent": poll_event},
    "programRT": {"programRT": call("programRT", DEV, os.path.join(WORK, "none.elf"))},
    "revision": {"revision": call("revision", result=is_type(int))},
    "set": {"set(path, value)": set_path_value, "setList": set_list, "setOne": set_one},
    "setByte": {"setByte": call("setByte", f"/{DEV}/system/sim/string", "abc")},
    "setComplex": {"setComplex": call("setComplex", COMPLEX, 1 - 2j)},
    "setDebugLevel": {"setDebugLevel": call("setDebugLevel", 5)},
    "setDebugLevelConsole": {"setDebugLevelConsole": call("setDebugLevelConsole", 5)},
    "setDebugLevelFile": {"setDebugLevelFile": call("setDebugLevelFile", 5)},
    "setDebugLogpath": {"setDebugLogpath": call("setDebugLogpath", WORK)},
    "setDeprecated": {"setDeprecated": set_deprecated},
    "setDouble": {"setDouble": set_double},
    "setInt": {"setInt": call("setInt", own_int, 1)},
    "setString": {"setString": call("setString", f"/{DEV}/system/sim/string", "abc")},
    "setVector": {"setVector": call("setVector", VECTOR, np.arange(4.0))},
    "subscribe": {"subscribe": call("subscribe", own_sample)},
    "sync": {"sync": call("sync", result=lambda v: check(v is None, "sync returned a value"))},
    "syncSetDouble": {"syncSetDouble": sync_set_double},
    "syncSetInt": {"syncSetInt": call("syncSetInt", own_int, 1, result=lambda v: check(v == 1, f"gave {v}"))},
    "syncSetString": {"syncSetString": call("syncSetString", f"/{DEV}/system/sim/string", "abc")},
    "unsubscribe": {"unsubscribe": call("unsubscribe", own_sample)},
    "update": {"update": call("update")},
    "version": {"version": call("version", result=is_type(str))},
    "writeDebugLog": {"writeDebugLog": call("writeDebugLog", 1, "thread pairs")},
}
MAKER = re.compile(r"^(?:\d+\. )?(\w+)\(self: object\) -> qorvex\.core\.(\w+)$")

# Operations that change what every other call finds.
DISTURBING = {"connect", "disconnect+connect", "connectDevice", "disconnectDevice", "update"}
# Operations whose result depends on what the others did before (events
# waiting, subscriptions). The calls of a module are all such: the modules are
# shared by the cases, and a module's failure is raised by its next call,
# whichever thread makes it. Any error of the library but a time-out they
# never gave alone is theirs then.
STATEFUL = {"poll", "pollEvent", "unsubscribe", "getAsEvent", "asyncGetAsEvent"}


# ---- a module's operations, by method name ----


def module_call(method, *args, result=None):
    def operation(t, module):
        value = getattr(module, method)(*[a(t) if callable(a) else a for a in args])
        if result is not None:
            result(value)
    return operation


def module_set_get(t, module):
    # The threads share the module's file name: a get gives one that a thread set.
    name = f"pairs{t.index}"
    module.set("save/filename", name)
    value = module.getString("save/filename")
    check(value.startswith("pairs"), f"save/filename gave {value!r}")


def module_cleared(t, module):
    made_and_cleared(MODULE_MAKERS[type(module).__name__])(t)


MODULE_RULES = {
    "clear": module_cleared,
    "execute": module_call("execute"),
    "finish": module_call("finish"),
    "finished": module_call("finished", result=is_type(bool)),
    "get": module_call("get", "save/filename", result=is_type(dict)),
    "getDouble": module_call("getDouble", "save/fileformat", result=is_type(float)),
    "getInt": module_call("getInt", "save/fileformat", result=is_type(int)),
    "getString": module_call("getString", "save/filename", result=is_type(str)),
    "getStringUnicode": module_call("getStringUnicode", "save/filename", result=is_type(str)),
    "help": module_call("help"),
    "listNodes": module_call("listNodes", "*", result=is_type(list)),
    "listNodesJSON": module_call("listNodesJSON", "*", result=is_type(str)),
    "progress": module_call("progress"),
    "read": module_call("read", True, result=is_type(dict)),
    "save": module_call("save", "pairs"),
    "set": module_set_get,
    "subscribe": module_call("subscribe", own_sample),
    "trigger": module_call("trigger"),
    "unsubscribe": module_call("unsubscribe", own_sample),
}

MODULE_MAKERS = {}  # class name -> the session method that makes one


def public_methods(cls):
    return sorted(n for n in dir(cls) if not n.startswith("_") and callable(getattr(cls, n)))


def surface():
    """The operations made from the bound methods: {name: (operation, module class or None)},
    and the methods no rule covers."""
    makers = {}
    for name in public_methods(qorvex.core.qxDAQServer):
        for line in (getattr(qorvex.core.qxDAQServer, name).__doc__ or "").splitlines():
            found = MAKER.match(line.strip())
            if found and found.group(1) == name:
                makers[name] = found.group(2)
    MODULE_MAKERS.clear()
    MODULE_MAKERS.update({cls: maker for maker, cls in makers.items()})
    operations, missing = {}, []
    for name in public_methods(qorvex.core.qxDAQServer):
        if name in RULES:
            operations.update({op: (fn, None) for op, fn in RULES[name].items()})
        elif name in makers:
            operations[name] = (made_and_cleared(name), None)
        else:
            missing.append(f"qxDAQServer.{name}")
    classes = sorted(n for n in dir(qorvex.core) if isinstance(getattr(qorvex.core, n), type)
                     and issubclass(getattr(qorvex.core, n), qorvex.core.ModuleBase)
                     and getattr(qorvex.core, n) is not qorvex.core.ModuleBase)
    for cls in classes:
        if cls not in MODULE_MAKERS:
            missing.append(f"{cls}: no session method makes it")
        for name in public_methods(getattr(qorvex.core, cls)):
            if name in MODULE_RULES:
                operations[f"{cls}.{name}"] = (MODULE_RULES[name], cls)
            else:
                missing.append(f"{cls}.{name}")
    return operations, missing


def make_modules(daq, classes):
    modules = {}
    for cls in classes:
        maker = MODULE_MAKERS[cls]
        module = getattr(daq, maker)()
        for path, value in (("device", DEV), ("save/directory", WORK)):
            try:
                module.set(path, value)
            except ERRORS.CoreError:
                pass  # a module without that parameter
        modules[cls] = module
    return modules


def outcome(operation, module_class, t):
    """What the operation gave: "ok", the class of the library's error, or the
    text of any other failure (a wrong result, a foreign exception)."""
    try:
        if module_class is None:
            operation(t)
        else:
            operation(t, t.modules[module_class])
        return "ok"
    except ERRORS.CoreError as error:
        return type(error).__name__
    except AssertionError as error:
        return f"wrong: {error}"
    except Exception as error:  # noqa: BLE001 - reported with the call's name
        return f"foreign {type(error).__name__}: {error}"


def judged(name, got, alone, loose):
    """The error text for a result `got` beside others, or None when it is one of its own."""
    if got in alone:
        return None
    if got.startswith(("wrong", "foreign")):
        return got
    if loose and got != "TimeoutError":
        return None
    return f"{got} (alone: {sorted(alone)})"


def run_case(daq, modules, operations, names, seconds, alone):
    threads = [Thread(daq, modules, i) for i in range(len(names))]
    start = threading.Barrier(len(names))
    errors = [[] for _ in names]
    calls = [0 for _ in names]
    disturbed = any(n in DISTURBING for n in names)

    def loop(i):
        name = names[i]
        operation, module_class = operations[name]
        loose = disturbed or module_class is not None or name in STATEFUL
        start.wait()
        end = time.monotonic() + seconds
        while True:
            problem = judged(name, outcome(operation, module_class, threads[i]), alone[name], loose)
            if problem is not None and len(errors[i]) < 3:
                errors[i].append(f"{name}: {problem}")
            calls[i] += 1
            if time.monotonic() >= end:
                return

    runners = [threading.Thread(target=loop, args=(i,), name=names[i]) for i in range(1, len(names))]
    for r in runners:
        r.start()
    loop(0)  # on the main thread: where a signal handler of the script's own runs
    for r in runners:
        r.join()
    return [e for each in errors for e in each], calls


handled = 0


def flag(signum, frame):
    global handled
    handled += 1


def printing(signum, frame):
    flag(signum, frame)
    print(f"signal {handled}", file=sys.stderr, flush=True)


def draw_cases(names, pairs, triples, seed):
    draw = random.Random(seed)
    every_pair = list(itertools.combinations_with_replacement(names, 2))
    cases = every_pair if pairs == "all" else draw.sample(every_pair, min(int(pairs), len(every_pair)))
    cases += [tuple(draw.choice(names) for _ in range(3)) for _ in range(int(triples))]
    # "k/n": the k-th of n interleaved shares, so that a whole run can be spread over processes.
    share, shares = (int(v) for v in os.environ.get("QORVEX_THREAD_SHARD", "0/1").split("/"))
    return cases[share::shares]


def main():
    port, seconds, pairs, triples, seed, handler = sys.argv[1:7]
    out = os.fdopen(os.dup(1), "w")
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 1)

    def report(line):
        out.write(json.dumps(line) + "\n")
        out.flush()

    os.makedirs(WORK, exist_ok=True)
    operations, missing = surface()
    if missing:
        report({"missing": missing})
        sys.exit(2)
    names = sys.argv[7:] or sorted(operations)
    cases = draw_cases(names, pairs, triples, int(seed))
    used = sorted({n for case in cases for n in case})
    daq = qorvex.core.qxDAQServer("127.0.0.1", int(port), 6)
    for path in SAMPLES:
        base = path[: -len("sample")]
        daq.setInt(base + "enable", 1)
        daq.syncSetDouble(base + "rate", RATE)
    modules = make_modules(daq, sorted({operations[n][1] for n in used} - {None}))
    if handler != "default":
        signal.signal(signal.SIGINT, {"flag": flag, "print": printing}[handler])
    report({"ops": len(operations), "cases": len(cases)})
    # What each operation gives alone, twice (the second finds what the first left).
    alone = {}
    faulthandler.dump_traceback_later(CASE_LIMIT_S * 4, exit=True)
    for name in used:
        daq.subscribe(SAMPLES)
        t = Thread(daq, modules, 0)
        alone[name] = {outcome(operations[name][0], operations[name][1], t) for _ in range(2)}
        wrong = sorted(a for a in alone[name] if a.startswith(("wrong", "foreign")))
        if wrong:
            report({"case": [name], "errors": [f"{name} alone: {w}" for w in wrong], "calls": [2]})
    faulthandler.cancel_dump_traceback_later()
    for case in cases:
        report({"start": case})
        faulthandler.dump_traceback_later(CASE_LIMIT_S, exit=True)
        # The streams on, so that polls have data to share out.
        daq.subscribe(SAMPLES)
        errors, calls = run_case(daq, modules, operations, case, float(seconds), alone)
        faulthandler.cancel_dump_traceback_later()
        report({"case": case, "errors": errors, "calls": calls})
    if handler != "default":
        # Python puts its default back at its end; signals still on the way are ignored.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
    report({"done": True, "handled": handled})
    shutil.rmtree(WORK, ignore_errors=True)


if __name__ == "__main__":
    main()
