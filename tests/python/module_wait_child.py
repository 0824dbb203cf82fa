"""Child process of test_module_waits.py: one module call that has to wait
for the module's thread, while a second thread of the script watches the main
thread. The watcher acts (Ctrl-C, or a note that it ran) only once it sees the
main thread on the line of that call, which it can see only while the call
lets other threads run. Prints one JSON line.

Arguments: case, server port, server process id."""
import gc
import json
import os
import signal
import sys
import threading
import time

import qorvex.core

from conftest import wait_until
from module_cases import Sweep
from process_stop import stop_process

DEV = "dev2345"
# Bounds only, so that a broken child does not hang its test.
WATCH_S = 120.0
GONE_S = 60.0
SOURCE = open(__file__).read().splitlines()


def line_of(tag):
    return next(i + 1 for i, text in enumerate(SOURCE) if text.rstrip().endswith(f"# {tag}"))


class Watcher(threading.Thread):
    """Runs `action` once when the main thread is seen on `line`."""

    def __init__(self, line, action):
        super().__init__(daemon=True)
        self.line, self.action, self.acted, self.done = line, action, False, threading.Event()
        self.start()

    def run(self):
        main = threading.main_thread().ident
        try:
            self.acted = wait_until(lambda: self.at_line(main), WATCH_S, step=0.001)
            if self.acted:
                self.action()
        finally:
            self.done.set()

    def at_line(self, main):
        frame = sys._current_frames().get(main)
        return frame is not None and frame.f_code.co_filename == __file__ and frame.f_lineno == self.line

    def stop(self):
        self.line = -1
        self.done.wait(WATCH_S)


def interrupt():
    os.kill(os.getpid(), signal.SIGINT)


def sockets():
    found = 0
    for fd in os.listdir("/proc/self/fd"):
        try:
            found += os.readlink(f"/proc/self/fd/{fd}").startswith("socket:")
        except FileNotFoundError:
            pass  # closed meanwhile
    return found


def describe(error):
    return f"{type(error).__name__}: {error}"


def sets_then_finish(daq, pid):
    """A set that the sweeper's thread applies while the server stands still,
    then finish(): Ctrl-C from the other thread ends finish()."""
    case = Sweep(daq, [DEV], None)
    case.start()
    stop_process(pid)
    case.module.set("start", 96e3)
    watcher = Watcher(line_of("FINISH"), interrupt)
    # How finish() ends: "returned", "interrupted" (by Ctrl-C inside it) or
    # its error; "late" when Ctrl-C came only after it had returned. The call
    # stands on its own line: the watcher looks for that line.
    outcome = "late"
    try:
        try:
            case.module.finish()  # FINISH
            outcome = "returned"
        except KeyboardInterrupt:
            outcome = "interrupted"
        except Exception as error:  # noqa: BLE001 - reported
            outcome = describe(error)
        len(SOURCE)  # a call: a Ctrl-C sent after the return is raised here at the latest
    except KeyboardInterrupt:
        outcome = "late"
    watcher.stop()
    os.kill(pid, signal.SIGCONT)
    try:
        case.module.clear()
    except Exception:  # noqa: BLE001 - what the stalled set left is not this case's
        pass
    return {"outcome": outcome, "watcher_ran": watcher.acted}


def long_set_then_get(daq, pid):
    """The precompensation advisor's longest wave: the get after its set waits
    for the wave's work; Ctrl-C from the other thread ends the get."""
    module = daq.precompensationAdvisor()
    module.set("wave/input/length", 10_000_000)
    watcher = Watcher(line_of("GET"), interrupt)
    outcome = "late"  # as in sets_then_finish
    try:
        try:
            module.getInt("wave/input/length")  # GET
            outcome = "returned"
        except KeyboardInterrupt:
            outcome = "interrupted"
        except Exception as error:  # noqa: BLE001 - reported
            outcome = describe(error)
        len(SOURCE)
    except KeyboardInterrupt:
        outcome = "late"
    watcher.stop()
    try:
        module.clear()
    except Exception:  # noqa: BLE001 - a time-out of the set is not this case's
        pass
    return {"outcome": outcome, "watcher_ran": watcher.acted}


def drop_while_stopped(daq, pid):
    """A sweeper dropped while its server stands still: other threads go on
    during the drop, and once the server goes on the module's connection is
    gone."""
    before = sockets()
    case = Sweep(daq, [DEV], None)
    case.start()
    during = sockets()
    stop_process(pid)
    watcher = Watcher(line_of("DROP"), lambda: None)
    began = time.monotonic()
    del case.module  # DROP
    gc.collect()
    dropped_s = time.monotonic() - began
    watcher.stop()
    os.kill(pid, signal.SIGCONT)
    daq.getInt(f"/{DEV}/demods/0/enable")
    gone = wait_until(lambda: sockets() == before, GONE_S)
    return {"watcher_ran": watcher.acted, "drop_s": round(dropped_s, 3), "sockets": [before, during, sockets()],
            "connection_gone": gone}


CASES = {"sets_then_finish": sets_then_finish, "long_set_then_get": long_set_then_get,
         "drop_while_stopped": drop_while_stopped}


def main():
    case, port, pid = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
    print(json.dumps(CASES[case](daq, pid)), flush=True)


main()
