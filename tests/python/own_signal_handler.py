"""Child of test_own_signal_handler.py: a SIGINT handler of the script's own
and two threads using one session and one module, the main thread among
them. The parent stops the server now and then, so that calls wait long
enough for signals to arrive inside them, and sends SIGINT meanwhile.

Arguments: port of the simulated server, the handler ("flag" or "print"),
the number of handled signals after which the threads stop.

Prints as JSON, once the threads stopped: the signals handled and the calls
that failed. A run that does not end within LIMIT_S prints every thread's
stack and ends the process with exit code 1."""
import faulthandler
import json
import signal
import sys
import threading

import qorvex.core

DEV = "dev2345"
SAMPLE = f"/{DEV}/demods/0/sample"
LIMIT_S = 90.0

handled = 0


def flag(signum, frame):
    global handled
    handled += 1


def printing(signum, frame):
    flag(signum, frame)
    print(f"signal {handled}", flush=True)


def main():
    port, handler, wanted = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    faulthandler.dump_traceback_later(LIMIT_S, exit=True)
    daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
    daq.setInt(f"/{DEV}/demods/0/enable", 1)
    sw = daq.sweep()
    sw.set("device", DEV)
    sw.set("samplecount", 1000)
    sw.subscribe(SAMPLE)
    sw.execute()
    offsets = [f"/{DEV}/auxouts/{k}/offset" for k in range(2)]
    for k, path in enumerate(offsets):
        daq.setDouble(path, 0.25 * (k + 1))
    signal.signal(signal.SIGINT, {"flag": flag, "print": printing}[handler])
    errors = []

    def loop(k, calls):
        while handled < wanted:
            try:
                for call in calls:
                    call()
                value = daq.getDouble(offsets[k])
                if value != 0.25 * (k + 1):
                    errors.append(f"getDouble({offsets[k]}) gave {value}")
            except Exception as error:  # noqa: BLE001 - reported
                errors.append(f"{type(error).__name__}: {error}")

    other = threading.Thread(target=loop, args=(1, [lambda: daq.subscribe(SAMPLE), sw.finished,
                                                    lambda: sw.read(True)]))
    other.start()
    print("running", flush=True)
    loop(0, [lambda: daq.unsubscribe(SAMPLE), sw.finished, lambda: sw.subscribe(SAMPLE)])
    other.join()
    print(json.dumps({"handled": handled, "errors": errors[:5]}), flush=True)


if __name__ == "__main__":
    main()
