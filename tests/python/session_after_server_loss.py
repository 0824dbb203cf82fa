"""Child process of test_session_after_server_loss.py: one session that polls
a demodulator stream, outlives its server and is connected again, as a
script would do it. A crash shows as the child's exit status.

Arguments: server port, scenario (see SCENARIOS in the test). Talks with the
parent by lines: prints "polled" once the stream flows, reads "killed" once
the parent has killed the server (and "restarted" once it has started it
again on the same port, for scenarios that ask for it; one that connects
while the server is down prints "tried" first, so that the parent restarts
it only after that connect), then prints one JSON line with what it saw."""
import json
import sys

import numpy as np

import qorvex.core

DEV = "dev2345"
SAMPLE = f"/{DEV}/demods/0/sample"
RATE = 2000.0


def stream(daq):
    daq.setInt(f"/{DEV}/demods/0/enable", 1)
    daq.syncSetDouble(f"/{DEV}/demods/0/rate", RATE)
    daq.subscribe(SAMPLE)


def polled_samples(daq):
    """The timestamps one poll of 0.3 s got of SAMPLE."""
    data = daq.poll(0.3, 100, 0, True)
    return np.asarray(data[SAMPLE]["timestamp"], dtype=np.int64) if SAMPLE in data else np.array([], np.int64)


def outcome(call):
    try:
        call()
        return "ok"
    except ConnectionError as error:
        return f"ConnectionError: {error}"
    except Exception as error:  # noqa: BLE001 - any other error is reported as such
        return f"{type(error).__name__}: {error}"


def main():
    port, scenario = int(sys.argv[1]), sys.argv[2]
    daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
    stream(daq)
    before = polled_samples(daq)
    print("polled", flush=True)
    assert sys.stdin.readline().strip() == "killed"
    seen = {"before": int(before.size)}
    if scenario == "get-then-connect":
        seen["get"] = outcome(lambda: daq.getDouble(f"/{DEV}/demods/0/rate"))
    if scenario in ("dead", "connect-while-dead"):
        seen["dead"] = outcome(daq.connect)
    if scenario == "connect-while-dead":
        print("tried", flush=True)  # the parent starts the server only now
    if scenario == "dead":
        seen["connect"] = seen.pop("dead")
        print(json.dumps(seen), flush=True)
        return
    assert sys.stdin.readline().strip() == "restarted"
    seen["connect"] = outcome(daq.connect)
    seen["stream"] = outcome(lambda: stream(daq))
    after = polled_samples(daq)
    seen["after"] = int(after.size)
    seen["increasing"] = bool(np.all(np.diff(after) > 0))
    print(json.dumps(seen), flush=True)


if __name__ == "__main__":
    main()
