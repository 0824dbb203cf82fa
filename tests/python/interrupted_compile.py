"""Child process of test_compile_cadl_interrupt.py: starts a compile that runs
for many seconds, says so on stdout, and reports as JSON how it ended once
SIGINT has arrived and what a short compile made afterwards gives.

Argument: "default" for Python's own Ctrl-C handler, "own" for a handler of
the program's that raises an exception of its own."""
import json
import signal
import sys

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


if __name__ == "__main__":
    expected = KeyboardInterrupt
    if sys.argv[1] == "own":
        signal.signal(signal.SIGINT, raise_stop)
        expected = Stop
    # Made before, so that the one after the interrupt is compared with it.
    before = qorvex.core.compile_cadl(SHORT, "VarnLI")
    outcome, caught = interrupted(lambda: qorvex.core.compile_cadl(LONG, "VarnLI"), expected)
    after = qorvex.core.compile_cadl(SHORT, "VarnLI")
    same_after = after[0] == before[0] and after[1] == before[1]
    print(json.dumps({"outcome": outcome, "caught": caught, "same_after": same_after}), flush=True)
