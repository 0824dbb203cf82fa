"""Child process of the console warning tests: a script that never starts the
library's log, so that only what must reach the console does. Arguments: the
case and the server's port. Waits for a line on standard input where the
parent acts (the server killed and started again), prints what it saw."""
import sys

import qorvex.core

DEV = "dev2345"
SAMPLE = f"/{DEV}/demods/0/sample"


def sweep_without_subscription(daq):
    sweep = daq.sweep()
    for name, value in [("device", DEV), ("gridnode", "oscs/0/freq"), ("start", 1000.0), ("stop", 2000.0),
                        ("samplecount", 3), ("averaging/sample", 1), ("averaging/tc", 0.0),
                        ("averaging/time", 0.0), ("settling/time", 0.01)]:
        sweep.set(name, value)
    sweep.execute()
    print("running", flush=True)
    sys.stdin.readline()  # the parent saw the warning, or gave up
    sweep.finish()
    sweep.clear()


def poll_after_connect_dropped_subscriptions(daq):
    daq.setInt(f"/{DEV}/demods/0/enable", 1)
    daq.subscribe(SAMPLE)
    print("subscribed with", len(daq.poll(0.05, 500, 0, True)), "paths", flush=True)
    sys.stdin.readline()  # the server was killed and started again
    try:
        daq.poll(0.05, 500, 0, True)
    except qorvex.core.errors.CoreError as loss:
        print("raised", type(loss).__name__, flush=True)
    daq.connect()
    first, second = daq.poll(0.05, 100, 0, True), daq.poll(0.05, 100, 0, True)
    print("after connect", first, second, flush=True)


def main():
    daq = qorvex.core.qxDAQServer("127.0.0.1", int(sys.argv[2]), 6)
    {"sweep_without_subscription": sweep_without_subscription,
     "poll_after_connect_dropped_subscriptions": poll_after_connect_dropped_subscriptions}[sys.argv[1]](daq)
    return 0


if __name__ == "__main__":
    sys.exit(main())
