#!/usr/bin/python3
"""N Python threads, each with a session of its own, against N processes
doing the same, against the simulated data server (one server per worker,
so that the server is not what limits either):

- getDouble round trips;
- a poll of streaming paths (a demodulator sample stream at a high rate,
  polled in short recordings): samples received;
- a module read (a sweeper's read of its result).

Prints calls (or samples) per second in all for 1 worker and for N threads
and N processes, and the ratio threads / processes.

    bench/python_threads_bench.py BUILD_DIR [N] [SECONDS]
"""
import multiprocessing
import os
import queue
import subprocess
import sys
import threading
import time

DEV = "dev2345"
SAMPLE = f"/{DEV}/demods/0/sample"


def start_server(build):
    process = subprocess.Popen([os.path.join(build, "tools/simserver/simserver"), "--port", "0", "--device",
                                f"VarnLI:{DEV}"], stdout=subprocess.PIPE, text=True)
    lines = queue.Queue()
    threading.Thread(target=lambda: lines.put(process.stdout.readline()), daemon=True).start()
    return process, int(lines.get(timeout=10))


def prepare(kind, port):
    """A session of its own and the operation of `kind`, returning its count."""
    import qorvex.core
    daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
    daq.setInt(f"/{DEV}/demods/0/enable", 1)
    if kind == "getDouble":
        path = f"/{DEV}/auxouts/0/offset"
        return lambda: (daq.getDouble(path), 1)[1]
    if kind == "poll":
        daq.setDouble(f"/{DEV}/demods/0/rate", 100e3)
        daq.subscribe(SAMPLE)
        daq.sync()

        def poll():
            got = daq.poll(0.02, 10, 0, True)
            return len(got[SAMPLE]["timestamp"]) if SAMPLE in got else 0
        return poll
    if kind == "module read":
        sw = daq.sweep()
        for path, value in [("device", DEV), ("samplecount", 100), ("settling/inaccuracy", 0.1)]:
            sw.set(path, value)
        sw.subscribe(SAMPLE)
        sw.execute()
        return lambda: (sw.read(True), 1)[1]
    raise ValueError(kind)


def worker(kind, port, seconds, start_at, out):
    op = prepare(kind, port)
    op()
    while time.time() < start_at:
        time.sleep(0.001)
    count, end = 0, start_at + seconds
    while time.time() < end:
        count += op()
    out.put(count)


def run(kind, ports, seconds, with_processes):
    start_at = time.time() + 2.0
    if with_processes:
        ctx = multiprocessing.get_context("spawn")
        out = ctx.Queue()
        workers = [ctx.Process(target=worker, args=(kind, p, seconds, start_at + 3.0, out)) for p in ports]
    else:
        out = queue.Queue()
        workers = [threading.Thread(target=worker, args=(kind, p, seconds, start_at, out)) for p in ports]
    for w in workers:
        w.start()
    total = sum(out.get(timeout=seconds + 60) for _ in workers)
    for w in workers:
        w.join()
    return total / seconds


def main():
    build = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 3.0
    sys.path.insert(0, os.path.join(build, "python"))
    servers = [start_server(build) for _ in range(n)]
    ports = [port for _, port in servers]
    try:
        print(f"| operation | 1 thread /s | {n} threads /s | {n} processes /s | threads / processes |")
        print("|---|---|---|---|---|")
        for kind in ["getDouble", "poll", "module read"]:
            one = run(kind, ports[:1], seconds, False)
            threads = run(kind, ports, seconds, False)
            processes = run(kind, ports, seconds, True)
            print(f"| {kind} | {one:.0f} | {threads:.0f} | {processes:.0f} | {threads / processes:.2f} |",
                  flush=True)
    finally:
        for process, _ in servers:
            process.kill()
            process.wait()


if __name__ == "__main__":
    main()
