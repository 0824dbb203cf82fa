"""Child of test_shutdown_matrix.py: a worker thread loops one call of the
library that waits, and the script ends one way or another while the worker
is inside that call.

Arguments: port of the simulated server, the call (a key of CALLS), "daemon"
or "plain" for the worker thread, the ending (a key of ENDINGS) and a folder
for the module's saves.

The call "python" waits in Python alone: it gives the exit status and the
messages of a script that ends that way, to which the others must keep."""
import os
import signal
import sys
import threading
import time

DEV = "dev2345"
SAMPLE = f"/{DEV}/demods/0/sample"
START_LIMIT_S = 60.0
# A compile of a few tenths of a second.
CADL = ("cvar i;\ncvar s = 0;\nfor (i = 0; i < 3000; i++) {\n" + "  s = s + 1;\n" * 20 + "}\n")


def session(port):
    import qorvex.core
    daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
    daq.setInt(f"/{DEV}/demods/0/enable", 1)
    daq.setDouble(f"/{DEV}/demods/0/rate", 2000)
    return daq


def sweeper(port, folder):
    sw = session(port).sweep()
    for path, value in [("device", DEV), ("start", 90e3), ("stop", 110e3), ("samplecount", 50),
                        ("settling/inaccuracy", 0.001), ("save/directory", folder)]:
        sw.set(path, value)
    sw.subscribe(SAMPLE)
    sw.execute()
    return sw


def poll(port, folder):
    daq = session(port)
    daq.subscribe(SAMPLE)
    return lambda: daq.poll(0.05, 10, 0, True)


def poll_event(port, folder):
    daq = session(port)
    return lambda: daq.pollEvent(50)


def set_list(port, folder):
    daq = session(port)
    return lambda: daq.set([(f"/{DEV}/auxouts/0/offset", 0.1), (f"/{DEV}/auxouts/1/offset", 0.2)])


def sync(port, folder):
    return session(port).sync


def subscribe(port, folder):
    daq = session(port)
    return lambda: daq.subscribe(SAMPLE)


def compile_(port, folder):
    import qorvex.core
    return lambda: qorvex.core.compile_cadl(CADL, "VarnLI")


def execute(port, folder):
    return sweeper(port, folder).execute


def finish(port, folder):
    sw = sweeper(port, folder)

    def again():
        sw.execute()
        sw.finish()
    return again


def read(port, folder):
    sw = sweeper(port, folder)
    return lambda: sw.read(True)


def save(port, folder):
    sw = sweeper(port, folder)
    sw.set("samplecount", 5)
    sw.execute()
    # A save wants results: the short sweep's, once it has ended.
    deadline = time.monotonic() + START_LIMIT_S
    while not sw.finished() and time.monotonic() < deadline:
        time.sleep(0.05)
    return lambda: sw.save("shutdown")


def python(port, folder):
    return lambda: time.sleep(0.05)


CALLS = {"poll": poll, "pollEvent": poll_event, "set_list": set_list, "sync": sync, "subscribe": subscribe,
         "compile": compile_, "execute": execute, "finish": finish, "read": read, "save": save, "python": python}


def at_exit(send):
    # Called as the main thread ends, before Python joins the plain threads.
    threading._register_atexit(send)


def ending_sigint():
    at_exit(lambda: os.kill(os.getpid(), signal.SIGINT))


def ending_sigterm():
    at_exit(lambda: os.kill(os.getpid(), signal.SIGTERM))


def ending_exception():
    raise RuntimeError("the script ends with an error")


ENDINGS = {"eof": lambda: None, "sys.exit": lambda: sys.exit(3), "exception": ending_exception,
           "sigint": ending_sigint, "sigterm": ending_sigterm, "os._exit": lambda: os._exit(4)}


def main():
    port, name, kind, ending, folder = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
    call = CALLS[name](port, folder)
    started = threading.Event()
    # A plain thread ends once the script does, so that Python's join at exit
    # finds it inside the call.
    done = threading.Event()

    def work():
        while not done.is_set():
            call()
            started.set()

    worker = threading.Thread(target=work, daemon=kind == "daemon")
    worker.start()
    if not started.wait(START_LIMIT_S):
        print("the worker never completed a call", file=sys.stderr, flush=True)
        os._exit(99)
    if kind == "plain":
        at_exit(done.set)
    ENDINGS[ending]()


if __name__ == "__main__":
    main()
