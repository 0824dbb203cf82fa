#!/usr/bin/python3
"""The CSV writer on a demodulator result of 1,000,000 samples (separator
";", locale "C", then "de_DE.UTF-8"), beside numpy.savetxt of the same array
in the same formats (%.6g, %.14g for the frequency, %d) in the same run, in
MB/s of file written.

    bench/csv_save_bench.py BUILD_DIR
"""
import os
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


def writer(build, directory, locale_name):
    out = subprocess.run([os.path.join(build, "bench", "csv_save_writer"), directory, str(SAMPLES), ";",
                          locale_name], check=True, capture_output=True, text=True).stdout.split()
    return float(out[0]), int(out[1])


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    array = demod_array(SAMPLES)
    with tempfile.TemporaryDirectory() as directory:
        base_s, base_bytes = numpy_baseline(directory, array)
        base = base_bytes / base_s / 1e6
        print(f"numpy.savetxt (baseline)      {base:8.1f} MB/s  ({base_bytes / 1e6:.1f} MB in {base_s:.2f} s)")
        for locale_name in ("C", "de_DE.UTF-8"):
            with tempfile.TemporaryDirectory() as target:
                s, n = writer(build, target, locale_name)
            rate = n / s / 1e6
            print(f"CSV writer, locale {locale_name:11s} {rate:8.1f} MB/s  ({n / 1e6:.1f} MB in {s:.2f} s)"
                  f"  x{rate / base:.1f} of the baseline")


if __name__ == "__main__":
    main()
