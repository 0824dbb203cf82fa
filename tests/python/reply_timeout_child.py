"""Child process of test_messages_name_cause.py's reply time-out cases: one
call on a session of its own, made when the parent says "go" (once it has
stopped the server), so that each process waits out the library's reply
time-out beside the others. Prints "ready", then one JSON line with the
error's class name, code and text.

Arguments: server port, case."""
import json
import sys

import numpy as np

import qorvex.core

DEV = "dev2345"
CALLS = {
    "getDouble": lambda daq: daq.getDouble(f"/{DEV}/system/sim/double"),
    "setInt": lambda daq: daq.setInt(f"/{DEV}/system/sim/integer", 7),
    "syncSetDouble": lambda daq: daq.syncSetDouble(f"/{DEV}/system/sim/double", 2.5),
    "getString": lambda daq: daq.getString(f"/{DEV}/system/sim/string"),
    "getSample": lambda daq: daq.getSample(f"/{DEV}/demods/0/sample"),
    "setVector": lambda daq: daq.setVector(f"/{DEV}/awgs/0/commandtable/data", np.array([1, 2], dtype=np.uint8)),
    "listNodes": lambda daq: daq.listNodes(f"/{DEV}/demods/0"),
    "get": lambda daq: daq.get(f"/{DEV}/system/sim/double"),
    "subscribe": lambda daq: daq.subscribe(f"/{DEV}/demods/0/sample"),
    "subscribe_list": lambda daq: daq.subscribe([f"/{DEV}/demods/{i}/sample" for i in range(3)]),
}


def main():
    port, case = int(sys.argv[1]), sys.argv[2]
    daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
    print("ready", flush=True)
    if sys.stdin.readline().strip() != "go":
        sys.exit(2)
    try:
        CALLS[case](daq)
        outcome = {"class": None}
    except qorvex.core.errors.CoreError as error:
        outcome = {"class": type(error).__name__, "code": error.args[1], "text": str(error)}
    print(json.dumps(outcome), flush=True)


if __name__ == "__main__":
    main()
