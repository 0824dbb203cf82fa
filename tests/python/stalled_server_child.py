"""Child process of test_message_table.py's rows that wait out the library's
reply time-out (15 s): runs one case against a stalling_peer.py of its own,
so that the rows wait side by side, and prints one JSON line: the error's
class name, code and text, and how many calls went before it.

Arguments: case ("async_sets" or "subscribe_list")."""
import json
import os
import subprocess
import sys

import qorvex.core

PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stalling_peer.py")
DEV = "dev2345"
# An async set takes a reference of its own; the counter goes round after
# 65535 requests. A few more than that, so that a client that never waits
# shows up as no error at all.
ASYNC_SETS_AT_MOST = 70000
SUBSCRIBED = 3
LIST = [f"/{DEV}/demods/{i}/sample" for i in range(8)]


def async_sets(daq):
    for done in range(ASYNC_SETS_AT_MOST):
        try:
            daq.asyncSetInt(f"/{DEV}/sigouts/0/on", done % 2)
        except qorvex.core.errors.CoreError as error:
            return done, error
    return ASYNC_SETS_AT_MOST, None


def subscribe_list(daq):
    try:
        daq.subscribe(LIST)
    except qorvex.core.errors.CoreError as error:
        return 1, error
    return 1, None


CASES = {"async_sets": (async_sets, "silent"), "subscribe_list": (subscribe_list, "silent")}


def main():
    case = sys.argv[1]
    call, mode = CASES[case]
    answered = str(SUBSCRIBED) if case == "subscribe_list" else "0"
    peer = subprocess.Popen([sys.executable, PEER, mode, answered], stdout=subprocess.PIPE, text=True)
    try:
        port = int(peer.stdout.readline())
        daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
        done, error = call(daq)
        outcome = {"calls": done, "class": None}
        if error is not None:
            outcome.update({"class": type(error).__name__, "code": error.args[1], "text": str(error)})
        print(json.dumps(outcome), flush=True)
    finally:
        peer.kill()
        peer.wait()


if __name__ == "__main__":
    main()
