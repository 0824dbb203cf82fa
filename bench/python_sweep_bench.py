#!/usr/bin/python3
"""Sweep points per second: the sweeper module against a plain Python loop of
set / sync / poll / average written with this library, both over the same
simulated device (100 points, demodulator rate 4 MSa/s) in the same run.
Both settle by one rule: the time for the step response of the demodulator's
filter (its order and time constant) to come within INACCURACY of its final
value, then average SAMPLES_PER_POINT samples.

    bench/python_sweep_bench.py BUILD_DIR
"""
import math
import os
import queue
import subprocess
import sys
import threading
import time

import numpy as np

POINTS = 100
DEV = "dev2345"
RATE = 4e6
SAMPLES_PER_POINT = 3
INACCURACY = 0.01


def start_server(build):
    process = subprocess.Popen([os.path.join(build, "tools/simserver/simserver"), "--port", "0",
                                "--device", f"VarnLI:{DEV}"], stdout=subprocess.PIPE, text=True)
    lines = queue.Queue()
    threading.Thread(target=lambda: lines.put(process.stdout.readline()), daemon=True).start()
    return process, int(lines.get(timeout=10))


def module_sweep(core, port):
    daq = core.qxDAQServer("127.0.0.1", port, 6)
    sw = daq.sweep()
    for path, value in [("device", DEV), ("start", 90e3), ("stop", 110e3), ("samplecount", POINTS),
                        ("averaging/tc", 0.0), ("averaging/time", 0.0), ("averaging/sample", SAMPLES_PER_POINT),
                        ("bandwidthcontrol", 0), ("settling/inaccuracy", INACCURACY)]:
        sw.set(path, value)
    path = f"/{DEV}/demods/0/sample"
    sw.subscribe(path)
    start = time.perf_counter()
    sw.execute()
    while not sw.finished():
        if time.perf_counter() - start > 300:
            raise RuntimeError("sweep did not finish")
        time.sleep(0.001)
    elapsed = time.perf_counter() - start
    settle = float(np.max(sw.read(True)[path][0][0]["settling"]))
    sw.clear()
    return POINTS / elapsed, settle


def settling_time_constants(order, inaccuracy):
    """Time constants after which the step response of `order` cascaded RC
    stages is within `inaccuracy` of its final value: the remainder
    exp(-x) * sum(x^k / k!, k < order) falls below it (bisection)."""
    def remainder(x):
        return math.exp(-x) * sum(x ** k / math.factorial(k) for k in range(order))
    low, high = 0.0, 200.0
    for _ in range(100):
        middle = (low + high) / 2
        low, high = (middle, high) if remainder(middle) > inaccuracy else (low, middle)
    return high


def python_loop(core, port):
    daq = core.qxDAQServer("127.0.0.1", port, 6)
    path = f"/{DEV}/demods/0/sample"
    tc = daq.getDouble(f"/{DEV}/demods/0/timeconstant")
    settle = settling_time_constants(daq.getInt(f"/{DEV}/demods/0/order"), INACCURACY) * tc
    daq.subscribe(path)
    start = time.perf_counter()
    means = []
    for f in np.linspace(90e3, 110e3, POINTS):
        daq.syncSetDouble(f"/{DEV}/oscs/0/freq", f)
        daq.sync()
        # Drop what arrived before the set, wait for the filter to settle, average.
        daq.poll(0.0, 0, 0, True)
        settle_end = time.perf_counter() + settle
        r = []
        while len(r) < SAMPLES_PER_POINT or time.perf_counter() < settle_end:
            data = daq.poll(0.001, 10, 0, True).get(path)
            if data and time.perf_counter() >= settle_end:
                r.extend(np.hypot(data["x"], data["y"]))
        means.append(np.mean(r[-SAMPLES_PER_POINT:]))
    elapsed = time.perf_counter() - start
    daq.unsubscribe(path)
    return POINTS / elapsed, settle


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    sys.path.insert(0, os.path.join(build, "python"))
    import qorvex.core as core
    process, port = start_server(build)
    try:
        daq = core.qxDAQServer("127.0.0.1", port, 6)
        daq.setInt(f"/{DEV}/demods/0/enable", 1)
        daq.setDouble(f"/{DEV}/demods/0/rate", RATE)
        loop, loop_settle = python_loop(core, port)
        module, module_settle = module_sweep(core, port)
        print(f"sweep points/s: module {module:.1f}, plain Python loop {loop:.1f} (baseline), "
              f"ratio {module / loop:.2f}; settling per point: module {module_settle * 1e3:.1f} ms, "
              f"loop {loop_settle * 1e3:.1f} ms")
    finally:
        process.terminate()
        process.wait(timeout=10)


if __name__ == "__main__":
    main()
