#!/usr/bin/python3
"""Python benchmarks against the simulated data server, each beside a
baseline measured in the same run:

- qxDAQServer.getDouble round trip from Python against the same call made
  from C++ (ApiSession::getDouble, program python_getdouble_baseline);
- the same getDouble round trip with tracing off, and with API-call spans
  (configure(debug=True)) exported as text and over OTLP to the test
  collector (tools/otlp_collector, a separate process);
- polled demodulator samples per second delivered as NumPy dictionaries,
  against numpy.frombuffer plus column copies of as many records (the
  conversion alone is measured by python_conversion_bench).

    bench/python_bench.py BUILD_DIR
"""
import os
import queue
import subprocess
import sys
import threading
import time

import numpy as np


def start_server(build):
    process = subprocess.Popen([os.path.join(build, "tools/simserver/simserver"), "--port", "0"],
                               stdout=subprocess.PIPE, text=True)
    lines = queue.Queue()
    threading.Thread(target=lambda: lines.put(process.stdout.readline()), daemon=True).start()
    return process, int(lines.get(timeout=10))


DEMOD = np.dtype([("timestamp", "<u8"), ("x", "<f8"), ("y", "<f8"), ("frequency", "<f8"), ("phase", "<f8"),
                  ("dio", "<u4"), ("trigger", "<u4"), ("auxin0", "<f8"), ("auxin1", "<f8")])


def numpy_baseline(count, repeat=20):
    raw = np.zeros(count, dtype=DEMOD).tobytes()
    start = time.perf_counter()
    for _ in range(repeat):
        records = np.frombuffer(raw, dtype=DEMOD)
        _ = {name: np.ascontiguousarray(records[name]) for name in DEMOD.names}
    return count * repeat / (time.perf_counter() - start)


def start_collector():
    program = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "otlp_collector",
                           "otlp_collector.py")
    process = subprocess.Popen([sys.executable, program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    lines = queue.Queue()

    def drain():
        for line in process.stdout:
            lines.put(line)

    threading.Thread(target=drain, daemon=True).start()
    return process, int(lines.get(timeout=30))


def time_get_double(daq, path, count):
    for _ in range(200):
        daq.getDouble(path)
    start = time.perf_counter()
    for _ in range(count):
        daq.getDouble(path)
    return (time.perf_counter() - start) / count * 1e6


def tracing_figures(core, daq, path, count):
    """getDouble with tracing off, then with API-call spans as text and over
    OTLP, interleaved so that load changes hit every mode alike."""
    t = core._tracing
    collector, collector_port = start_collector()
    try:
        text = t.OstreamExporter()
        modes = {
            "off": None,
            "text": t.BatchSpanProcessor(text, 4096, 100, 512),
            "OTLP": t.BatchSpanProcessor(t.GrpcExporter("127.0.0.1", collector_port), 4096, 100, 512),
        }
        figures = {name: [] for name in modes}
        for _ in range(3):
            for name, processor in modes.items():
                if processor is None:
                    t.configure({}, t.BatchSpanProcessor(t.OstreamExporter(), 1, 0, 1))
                    t.shutdown()
                else:
                    t.configure({}, processor, True)
                figures[name].append(time_get_double(daq, path, count))
                t.force_flush()
                text.clear_traces()
        t.configure({}, t.BatchSpanProcessor(t.OstreamExporter(), 1, 0, 1))
        t.shutdown()
        best = {name: min(values) for name, values in figures.items()}
        print(f"getDouble with tracing off {best['off']:8.2f} us/call   API-call spans as text "
              f"{best['text']:8.2f} us/call ({best['text'] / best['off']:.2f}x)   over OTLP "
              f"{best['OTLP']:8.2f} us/call ({best['OTLP'] / best['off']:.2f}x)   (aim: within 1.1x of off)")
    finally:
        collector.stdin.close()
        collector.wait(timeout=30)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    sys.path.insert(0, os.path.join(build, "python"))
    import qorvex.core

    process, port = start_server(build)
    try:
        daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
        path = "/dev2345/oscs/0/freq"
        count = 2000
        for _ in range(200):
            daq.getDouble(path)
        start = time.perf_counter()
        for _ in range(count):
            daq.getDouble(path)
        python_us = (time.perf_counter() - start) / count * 1e6
        baseline = subprocess.run([os.path.join(build, "bench/python_getdouble_baseline"), "127.0.0.1", str(port),
                                   path, str(count)], capture_output=True, text=True, timeout=120, check=True)
        cpp_us = float(baseline.stdout.strip())
        print(f"getDouble round trip: Python {python_us:8.2f} us/call   C++ baseline {cpp_us:8.2f} us/call   "
              f"(Python overhead {python_us - cpp_us:+.2f} us)")

        tracing_figures(qorvex.core, daq, path, count)

        dev = "dev2345"
        daq.setDouble(f"/{dev}/demods/0/rate", 1e6)
        daq.setInt(f"/{dev}/demods/0/enable", 1)
        sample = f"/{dev}/demods/0/sample"
        daq.subscribe(sample)
        daq.poll(0.1, 500, 0, True)
        samples, elapsed, polls = 0, 0.0, 5
        for _ in range(polls):
            start = time.perf_counter()
            data = daq.poll(0.2, 500, 0, True)
            elapsed += time.perf_counter() - start
            samples += len(data[sample]["timestamp"]) if sample in data else 0
        daq.unsubscribe(sample)
        per_poll = max(samples // polls, 1)
        print(f"poll delivering demodulator samples as NumPy dicts: {samples / elapsed:12.0f} samples/s "
              f"(bounded by the simulated server)   numpy.frombuffer + column copies of {per_poll} records: "
              f"{numpy_baseline(per_poll):12.0f} samples/s")
        print("(the conversion alone, beside the same baseline, is python_conversion_bench)")
    finally:
        process.terminate()
        process.wait(timeout=10)


if __name__ == "__main__":
    main()
