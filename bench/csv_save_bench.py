#!/usr/bin/python3
"""The CSV writer on a demodulator result of 1,000,000 samples (separator
";", locale "C", then "de_DE.UTF-8") beside a plain buffered writer of the
same bytes (std::to_chars into a reused buffer, fwrite; checked byte for byte
against the library's file) and numpy.savetxt of the same array in the same
formats (%.6g, %.14g for the frequency, %d). Writers take turns over ROUNDS
rounds; the medians are printed, in seconds and MB/s of file written, with the
load average.

    bench/csv_save_bench.py BUILD_DIR [ROUNDS]
"""
import filecmp
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

SAMPLES = 1_000_000


def demod_array(n):
    i = np.arange(n, dtype=np.float64)
    return np.column_stack([np.zeros(n), 1000000 + 64 * i, 1e-3 * np.sin(i * 1e-3), 1e-3 * np.cos(i * 1e-3),
                            1e6 + i * 1e-3, np.fmod(i, 3.14159), np.bitwise_and(np.arange(n), 0xff), np.zeros(n),
                            0.1 * np.sin(i), np.full(n, 0.2)])


def numpy_baseline(directory, array):
    path = os.path.join(directory, "numpy.csv")
    fmt = ["%d", "%d", "%.6g", "%.6g", "%.14g", "%.6g", "%d", "%d", "%.6g", "%.6g"]
    start = time.perf_counter()
    np.savetxt(path, array, fmt=fmt, delimiter=";",
               header="chunk;timestamp;x;y;freq;phase;dio;trigger;auxin0;auxin1", comments="")
    seconds = time.perf_counter() - start
    return seconds, os.path.getsize(path)


def run_writer(build, directory, locale_name, mode):
    out = subprocess.run([os.path.join(build, "bench", "csv_save_writer"), directory, str(SAMPLES), ";",
                          locale_name, mode], check=True, capture_output=True, text=True).stdout.split()
    return float(out[0]), int(out[1]), out[2]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    writers = [("plain writer (baseline)", "C", "plain"), ("CSV writer, locale C", "C", "library"),
               ("CSV writer, locale de_DE.UTF-8", "de_DE.UTF-8", "library")]
    times = {name: [] for name, _, _ in writers}
    sizes = {}
    load_before = os.getloadavg()[0]
    for _ in range(rounds):
        with tempfile.TemporaryDirectory() as directory:
            files = {}
            for name, locale_name, mode in writers:
                target = os.path.join(directory, name.split()[0] + "_" + locale_name)
                os.mkdir(target)
                seconds, size, path = run_writer(build, target, locale_name, mode)
                times[name].append(seconds)
                sizes[name] = size
                files[name] = path
            if not filecmp.cmp(files["plain writer (baseline)"], files["CSV writer, locale C"], shallow=False):
                sys.exit("the plain writer's bytes differ from the CSV writer's")
    with tempfile.TemporaryDirectory() as directory:
        numpy_s, numpy_bytes = numpy_baseline(directory, demod_array(SAMPLES))
    load_after = os.getloadavg()[0]

    base = statistics.median(times["plain writer (baseline)"])
    print(f"{SAMPLES} demodulator samples, median of {rounds} alternating rounds, "
          f"load average {load_before:.1f} -> {load_after:.1f}; the C-locale files are byte-identical")
    for name, _, _ in writers:
        seconds = statistics.median(times[name])
        print(f"{name:32s} {seconds:6.3f} s  {sizes[name] / seconds / 1e6:7.1f} MB/s  x{seconds / base:.2f} "
              f"of the plain writer's time")
    print(f"{'numpy.savetxt (one run)':32s} {numpy_s:6.3f} s  {numpy_bytes / numpy_s / 1e6:7.1f} MB/s  "
          f"x{numpy_s / base:.2f}")


if __name__ == "__main__":
    main()
