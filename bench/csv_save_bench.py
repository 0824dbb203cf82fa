#!/usr/bin/python3
"""The CSV writer on a demodulator result of SAMPLES samples (default
1,000,000; separator ";", locale "C", then "de_DE.UTF-8") beside a plain
writer of the same bytes (std::to_chars into one buffer written out whole;
its files checked byte for byte against the library's) and, at 1M samples,
numpy.savetxt of the same array in the same formats (%.6g, %.14g for the
frequency, %d). Writers take turns over ROUNDS rounds; the medians are
printed, in wall seconds, MB/s of file written and the writer's CPU seconds
(steadier on a loaded machine), with the load average.
TMPDIR=/dev/shm takes the disk out. The CSV writer also runs without its
syncs (bench/no_sync_shim preloaded) and adding to an earlier save's files,
with and without: what syncing costs in the same run.

    bench/csv_save_bench.py BUILD_DIR [ROUNDS] [SAMPLES] [EARLIER_WRITER]

EARLIER_WRITER, a csv_save_writer of another build, adds its library writer
(locale C) to the rounds: before and after a change, interleaved.
"""
import filecmp
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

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


def run_writer(writer, directory, samples, locale_name, mode, env=None):
    out = subprocess.run([writer, directory, str(samples), ";", locale_name, mode], check=True,
                         capture_output=True, text=True, env=env).stdout.split()
    return float(out[0]), float(out[1]), int(out[2]), out[3:]


def same_bytes(paths, others):
    return len(paths) == len(others) and all(filecmp.cmp(a, b, shallow=False) for a, b in zip(paths, others))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    samples = int(sys.argv[3]) if len(sys.argv) > 3 else 1_000_000
    writer = os.path.join(build, "bench", "csv_save_writer")
    no_sync = {**os.environ, "LD_PRELOAD": os.path.join(build, "bench", "libno_sync_shim.so")}
    writers = [("plain writer (baseline)", "C", "plain", writer, None),
               ("CSV writer, locale C", "C", "library", writer, None),
               ("CSV writer, locale C, no sync", "C", "library", writer, no_sync),
               ("CSV writer, locale de_DE.UTF-8", "de_DE.UTF-8", "library", writer, None),
               ("CSV append, locale C", "C", "append", writer, None),
               ("CSV append, locale C, no sync", "C", "append", writer, no_sync)]
    if len(sys.argv) > 4:
        writers.append(("earlier CSV writer, locale C", "C", "library", sys.argv[4], None))
    times = {name: [] for name, _, _, _, _ in writers}
    cpu_times = {name: [] for name, _, _, _, _ in writers}
    sizes = {}
    load_before = os.getloadavg()[0]
    for round_index in range(rounds):
        with tempfile.TemporaryDirectory() as directory:
            files = {}
            # Each round starts with the next writer: none always runs first.
            turn = round_index % len(writers)
            for index, (name, locale_name, mode, program, env) in enumerate(writers[turn:] + writers[:turn]):
                target = os.path.join(directory, f"{index}_{locale_name}")
                os.mkdir(target)
                seconds, cpu, size, paths = run_writer(program, target, samples, locale_name, mode, env)
                times[name].append(seconds)
                cpu_times[name].append(cpu)
                sizes[name] = size
                files[name] = paths
            if not same_bytes(files["plain writer (baseline)"], files["CSV writer, locale C"]):
                sys.exit("the plain writer's bytes differ from the CSV writer's")
    numpy_s = None
    if samples <= 1_000_000:
        with tempfile.TemporaryDirectory() as directory:
            numpy_s, numpy_bytes = numpy_baseline(directory, demod_array(samples))
    load_after = os.getloadavg()[0]

    base = statistics.median(times["plain writer (baseline)"])
    cpu_base = statistics.median(cpu_times["plain writer (baseline)"])
    print(f"{samples} demodulator samples, median of {rounds} alternating rounds, "
          f"load average {load_before:.1f} -> {load_after:.1f}; the C-locale files are byte-identical")
    for name, _, _, _, _ in writers:
        seconds = statistics.median(times[name])
        cpu = statistics.median(cpu_times[name])
        print(f"{name:32s} {seconds:6.3f} s  {sizes[name] / seconds / 1e6:7.1f} MB/s  x{seconds / base:.2f}   "
              f"CPU {cpu:6.3f} s  x{cpu / cpu_base:.2f}")
    for kind in ("writer", "append"):
        synced = statistics.median(times[f"CSV {kind}, locale C"])
        unsynced = statistics.median(times[f"CSV {kind}, locale C, no sync"])
        print(f"syncs of a CSV {'save' if kind == 'writer' else 'append'}: {1000 * (synced - unsynced):7.1f} ms "
              f"({synced:.3f} s synced, {unsynced:.3f} s without)")
    if numpy_s is not None:
        print(f"{'numpy.savetxt (one run)':32s} {numpy_s:6.3f} s  {numpy_bytes / numpy_s / 1e6:7.1f} MB/s  "
              f"x{numpy_s / base:.2f}")


if __name__ == "__main__":
    main()
