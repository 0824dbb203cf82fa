"""Child of test_poll_turns.py: threads that poll one session in a loop.

Arguments: port of the simulated server, then the mode:
  "fair": THREADS threads poll until they have made POLLS polls together;
          prints, as JSON, each thread's polls and the most polls of the
          others that ended while one of its polls waited.
  "ctrl-c": the main thread polls beside THREADS others; Ctrl-C reaches the
          process once the others have made some polls; prints, as JSON, how
          many polls the others made between the signal and the
          KeyboardInterrupt in the main thread.
A run that does not end within LIMIT_S prints every thread's stack and ends
the process with exit code 1."""
import faulthandler
import json
import os
import signal
import sys
import threading

import qorvex.core

DEV = "dev2345"
SAMPLE = f"/{DEV}/demods/0/sample"
THREADS = 3
POLLS = 150
POLL_S = 0.03
LIMIT_S = 120.0


class Count:
    """Polls ended so far, by all threads but the main one."""

    def __init__(self):
        self.lock = threading.Lock()
        self.value = 0

    def add(self):
        with self.lock:
            self.value += 1
            return self.value

    def now(self):
        with self.lock:
            return self.value


def session(port):
    daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
    daq.setInt(f"/{DEV}/demods/0/enable", 1)
    daq.setDouble(f"/{DEV}/demods/0/rate", 2000)
    daq.subscribe(SAMPLE)
    return daq


def fair(daq):
    ended = Count()
    polls = [0] * THREADS
    waited = [0] * THREADS
    start = threading.Barrier(THREADS)

    def loop(i):
        start.wait()
        while ended.now() < POLLS:
            before = ended.now()
            daq.poll(POLL_S, 10, 0, True)
            after = ended.add()
            polls[i] += 1
            # Polls of the others that ended while this one was under way.
            waited[i] = max(waited[i], after - before - 1)

    threads = [threading.Thread(target=loop, args=(i,)) for i in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return {"polls": polls, "waited": waited}


def ctrl_c(daq):
    ended = Count()
    stop = threading.Event()
    sent = []

    def loop():
        while not stop.is_set():
            daq.poll(POLL_S, 10, 0, True)
            if ended.add() == 2 * THREADS:
                sent.append(ended.now())
                os.kill(os.getpid(), signal.SIGINT)

    threads = [threading.Thread(target=loop) for _ in range(THREADS)]
    for t in threads:
        t.start()
    try:
        while True:
            daq.poll(POLL_S, 10, 0, True)
    except KeyboardInterrupt:
        caught = ended.now()
    stop.set()
    for t in threads:
        t.join()
    return {"after_signal": caught - sent[0]}


def main():
    port, mode = int(sys.argv[1]), sys.argv[2]
    faulthandler.dump_traceback_later(LIMIT_S, exit=True)
    daq = session(port)
    result = fair(daq) if mode == "fair" else ctrl_c(daq)
    print(json.dumps(result), flush=True)


if __name__ == "__main__":
    main()
