"""Child process of test_compile_cadl_interrupt.py: starts a compile that runs
for many seconds, says so on stdout, and reports as JSON how it ended once
SIGINT has arrived and what a short compile made afterwards gives.

Arguments: "default" for Python's own Ctrl-C handler, "own" for a handler of
the program's that raises an exception of its own; then the phase the signal
is to find the compile in: "evaluation" (said at once) or "image" (said once
the program has been compiled and its image is being made)."""
import json
import os
import signal
import sys
import threading
import time

import qorvex.core

from interrupted_call import interrupted


class Stop(Exception):
    pass


def raise_stop(signum, frame):
    raise Stop()


# A hundred thousand compile-time passes of thirty statements: well under the
# compiler's work limits, yet many seconds of work.
LONG = ("cvar i;\ncvar j;\ncvar s = 0;\nfor (i = 0; i < 100; i++) {\n  for (j = 0; j < 1000; j++) {\n"
        + "    s = s + 1;\n" * 30 + "  }\n}\n")
SHORT = "const n = 4;\nplayWave(ones(16 * n));\n"
# Seconds of evaluation, then seconds of making an 80 MB image.
LONG_IMAGE = "playWave(zeros(40000000));"
COMPILE_THREAD_LIMIT_S = 120.0


def tasks():
    return set(os.listdir("/proc/self/task"))


def say_waiting_once_compiled():
    """The program is compiled on a thread that each compile starts and joins
    before its image is made (and starts no other): says "waiting" once a
    thread that came after the call began has gone again. A thread the
    process starts beside it and keeps (seen on a loaded machine) must not
    hold the word back."""
    def watch(before):
        deadline = time.monotonic() + COMPILE_THREAD_LIMIT_S
        seen = set()
        while time.monotonic() < deadline:
            extra = tasks() - before
            seen |= extra
            if seen - extra:
                print("waiting", flush=True)
                return
            os.sched_yield()
        print("the compile thread never ended", flush=True)

    before = tasks()
    watcher = threading.Thread(target=lambda: watch(before | {str(threading.get_native_id())}), daemon=True)
    watcher.start()
    return watcher


def interrupted_image(expected):
    watcher = say_waiting_once_compiled()
    try:
        qorvex.core.compile_cadl(LONG_IMAGE, "VarnLI")
        outcome, caught = "returned", None
    except expected:
        outcome, caught = "interrupted", time.monotonic()
    watcher.join(COMPILE_THREAD_LIMIT_S)
    return outcome, caught


if __name__ == "__main__":
    expected = KeyboardInterrupt
    if sys.argv[1] == "own":
        signal.signal(signal.SIGINT, raise_stop)
        expected = Stop
    # Made before, so that the one after the interrupt is compared with it.
    before = qorvex.core.compile_cadl(SHORT, "VarnLI")
    if sys.argv[2] == "image":
        outcome, caught = interrupted_image(expected)
    else:
        outcome, caught = interrupted(lambda: qorvex.core.compile_cadl(LONG, "VarnLI"), expected)
    after = qorvex.core.compile_cadl(SHORT, "VarnLI")
    same_after = after[0] == before[0] and after[1] == before[1]
    print(json.dumps({"outcome": outcome, "caught": caught, "same_after": same_after}), flush=True)
