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
- "fork": with sessions (binmsg, broker), a module of every class and a
  call of every family in flight on daemon threads, the script forks; the
  child ends with status 7 through the interpreter's own end. Prints how
  long the child took to end after it was made, and its status, as JSON,
  beside how long a child made before the library held anything took.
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


def loop(call):
    def run():
        while True:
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


def forked_child_end():
    """How long a child made now takes to end with sys.exit(7), and its status."""
    pid = os.fork()
    if pid == 0:
        sys.exit(7)
    made = time.monotonic()
    deadline = made + CHILD_LIMIT_S
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return time.monotonic() - made, os.waitstatus_to_exitcode(status)
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            return time.monotonic() - made, None
        time.sleep(0.005)


def fork():
    # A child made before the library holds anything: what ending takes on
    # this machine now.
    alone, _ = forked_child_end()
    daq = session()
    sessions = [daq]
    if broker_port:
        sessions.append(session(broker_port))
    modules = [getattr(daq, name)() for name in MODULES]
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
    took, code = forked_child_end()
    print(json.dumps({"took": took, "status": code, "alone": alone, "modules": len(modules)}), flush=True)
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
