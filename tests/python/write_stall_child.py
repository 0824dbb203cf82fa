"""Child process of test_write_stall.py: one session, one large request made
when the parent says "go" (once it has stopped the server). Prints "ready",
then a JSON line with the outcome of the request and of the next call; reads
"restarted" once the parent has started the server again on the same port,
then prints a JSON line with the outcome of connect() and a set and get.

Arguments: server port, case."""
import json
import sys

import numpy as np

import qorvex.core

DEV = "dev2345"
ORDER = f"/{DEV}/demods/0/order"
# Far more than the socket buffers of both sides take, within what the
# server accepts of one request (64 MiB).
SIZE = 48 << 20
CALLS = {
    "setVector": lambda daq: daq.setVector(f"/{DEV}/awgs/0/waveform/waves/0", np.zeros(SIZE // 2, dtype=np.uint16)),
    "setString": lambda daq: daq.setString(f"/{DEV}/system/sim/string", "a" * SIZE),
}


def outcome(call):
    try:
        call()
        return {"class": None}
    except qorvex.core.errors.CoreError as error:
        return {"class": type(error).__name__, "code": error.args[1], "text": str(error)}


def main():
    port, case = int(sys.argv[1]), sys.argv[2]
    daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
    daq.getInt(ORDER)
    print("ready", flush=True)
    if sys.stdin.readline().strip() != "go":
        sys.exit(2)
    seen = {"call": outcome(lambda: CALLS[case](daq)), "next": outcome(lambda: daq.getInt(ORDER))}
    print(json.dumps(seen), flush=True)
    if sys.stdin.readline().strip() != "restarted":
        sys.exit(2)

    def again():
        daq.connect()
        daq.setInt(ORDER, 5)
        if daq.getInt(ORDER) != 5:
            raise AssertionError("the value set did not come back")

    print(json.dumps({"again": outcome(again)}), flush=True)


if __name__ == "__main__":
    main()
