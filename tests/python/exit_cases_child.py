"""Child of test_exit_cases.py: a script that ends, or forks a child that
ends, while the library is busy on its other threads.

Arguments: port of a simulated server (binmsg), port of an orchestrator
(or 0), the case, and for "module drop" the module factory's name.

Cases:
- "module drop": a daemon thread makes and drops modules of one class in a
  loop; the main thread ends the script with status 3 meanwhile.
- "atexit poll": an atexit handler registered before the library is
  imported polls a session that a daemon thread polls in a loop as the
  script ends; the handler prints "handler polled" and the script ends with
  status 3.
- "fork": with sessions (binmsg, broker), a module of every class, tracing
  and a call of every family in flight on daemon threads, the script forks; the
  child ends with status 7 through the interpreter's own end. Prints as
  JSON how the child ended (forked_child_end) beside how a child made
  before the library held anything did.
- "signal poll": a SIGALRM handler polls the session whose poll the main
  thread is in; prints as JSON what the handler's polls raised."""
import atexit
import json
import os
import sys
import threading
import time

DEV = "dev2345"
SAMPLE = f"/{DEV}/demods/0/sample"
CADL = "cvar i;\ncvar s = 0;\nfor (i = 0; i < 400000; i++) {\n" + "  s = s + 1;\n" * 20 + "}\n"
MODULES = ["sweep", "awgModule", "pidAdvisor", "deviceSettings", "precompensationAdvisor", "impedanceModule",
           "zoomFFT", "record", "multiDeviceSyncModule", "scopeModule", "dataAcquisitionModule",
           "quantumAnalyzerModule"]
# How long the busy threads run before the script ends or forks.
BUSY_S = 0.3
# How long a forked child may take to end before it is taken for hung.
CHILD_LIMIT_S = 30.0

port, broker_port, case = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
polled = None
if case == "atexit poll":
    # Before the library's own exit hook: handlers run last registered first.
    def poll_at_exit():
        polled.poll(0.01, 10, 0, True)
        print("handler polled", flush=True)
    atexit.register(poll_at_exit)

import qorvex.core  # noqa: E402 - after the handler above, on purpose


def session(at=port):
    daq = qorvex.core.qxDAQServer("127.0.0.1", at, 6)
    daq.setInt(f"/{DEV}/demods/0/enable", 1)
    return daq


# Set once the busy threads have done their part (a forked child inherited
# them mid-call): they stop taking the processor from the child.
quiet = threading.Event()


def loop(call):
    def run():
        while not quiet.is_set():
            try:
                call()
            except Exception:  # noqa: BLE001 - only that the thread is inside the library counts
                pass
    threading.Thread(target=run, daemon=True).start()


def module_drop(factory):
    daq = session()
    loop(lambda: getattr(daq, factory)())
    time.sleep(BUSY_S)
    sys.exit(3)


def atexit_poll():
    global polled
    polled = session()
    polled.subscribe(SAMPLE)
    loop(lambda: polled.poll(0.2, 100, 0, True))
    time.sleep(BUSY_S)
    sys.exit(3)


def on_processor_s(pid):
    """Seconds the (ended, not yet reaped) process ran and waited to run,
    from the kernel's scheduler statistics; None where the kernel keeps none."""
    try:
        with open(f"/proc/{pid}/schedstat") as stats:
            ran_ns, queued_ns = stats.read().split()[:2]
    except (OSError, ValueError):
        return None
    return (int(ran_ns) + int(queued_ns)) / 1e9


def forked_child_end(then=lambda: None):
    """How a child made now ends with sys.exit(7), as a dict: how long it
    took ("took"), its status, how long of that it waited for something
    ("blocked": neither running nor queued to run, whatever the machine's
    load; each wait for a lock, a thread or a connection counts there) and
    the processor time it used ("cpu"). `then` runs in the parent once the
    child is made."""
    pid = os.fork()
    if pid == 0:
        sys.exit(7)
    made = time.monotonic()
    hung = threading.Timer(CHILD_LIMIT_S, os.kill, (pid, 9))
    hung.start()
    then()
    # A waiter woken by the child's end runs at once even on a loaded
    # machine: the time taken is the child's, not this thread's wait for a turn.
    os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
    took = time.monotonic() - made
    hung.cancel()
    active = on_processor_s(pid)
    _, status, usage = os.wait4(pid, 0)
    if os.WIFSIGNALED(status) and os.WTERMSIG(status) == 9:
        return {"took": took, "status": None, "blocked": None, "cpu": None}
    return {"took": took, "status": os.waitstatus_to_exitcode(status),
            "blocked": None if active is None else max(0.0, took - active),
            "cpu": usage.ru_utime + usage.ru_stime}


def fork():
    # A child made before the library holds anything: what ending takes on
    # this machine now.
    alone = forked_child_end()
    daq = session()
    sessions = [daq]
    if broker_port:
        sessions.append(session(broker_port))
    modules = [getattr(daq, name)() for name in MODULES]
    # Tracing with a batch processor: its worker thread exports the spans of
    # every call below.
    from qorvex.core import _tracing
    _tracing.configure({"service.name": "fork"}, _tracing.BatchSpanProcessor(_tracing.OstreamExporter(), 1000, 5, 10))
    _tracing.enable_tracing()
    sw = modules[0]
    sw.set("device", DEV)
    sw.subscribe(SAMPLE)
    sw.execute()
    for s in sessions:
        s.subscribe(SAMPLE)
        loop(lambda s=s: s.getDouble(f"/{DEV}/auxouts/0/offset"))
        loop(lambda s=s: s.poll(0.05, 10, 0, True))
        loop(lambda s=s: s.set([(f"/{DEV}/auxouts/0/offset", 0.1), (f"/{DEV}/auxouts/1/offset", 0.2)]))
        loop(s.sync)
    loop(lambda: sw.get("*"))
    loop(sw.read)
    loop(lambda: qorvex.core.compile_cadl(CADL, "VarnLI"))
    time.sleep(BUSY_S)
    # The child is timed as the lone one was: beside an idle parent.
    child = forked_child_end(then=quiet.set)
    print(json.dumps({"child": child, "alone": alone, "modules": len(modules)}), flush=True)
    os._exit(0)


def signal_poll():
    import signal
    daq = session()
    daq.subscribe(SAMPLE)
    raised = []

    def handler(signum, frame):
        try:
            daq.poll(0.01, 10, 0, True)
            raised.append(None)
        except RuntimeError as error:
            raised.append(str(error))

    signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, 0.05, 0.05)
    daq.poll(1.0, 100, 0, True)
    signal.setitimer(signal.ITIMER_REAL, 0, 0)
    signal.signal(signal.SIGALRM, signal.SIG_IGN)
    after = daq.poll(0.05, 100, 0, True)
    print(json.dumps({"raised": raised, "after": SAMPLE in after}), flush=True)


if case == "module drop":
    module_drop(sys.argv[4])
elif case == "atexit poll":
    atexit_poll()
elif case == "fork":
    fork()
elif case == "signal poll":
    signal_poll()
else:
    raise SystemExit(f"no case {case!r}")
