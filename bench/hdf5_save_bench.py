#!/usr/bin/python3
"""The HDF5 writer beside h5py writing the same arrays in the same layout
(groups, dtypes, raw chunk sizes, contiguous fixed columns) to the same file
system in the same run, close included, in MB/s of column data (medians of
alternating rounds: page-cache write-back of the other helpers' files swings
single runs by 2x). Both sides run on one CPU: on a shared machine a process
otherwise keeps the luck of the CPU it lands on for all of its rounds (one
writer binary ran 0.11 s a save in one process and 0.15 s in another; pinned,
all alike).
  demod    a demodulator result of 4 module nodes x 10 chunks x 100,000 samples;
           also beside h5py given the samples as the writer holds them, one
           64-byte record a sample ("from records"): h5py given columns skips
           the gathering of the columns out of the records
  raw      a raw demodulator stream of 100 chunks x 100,000 samples appended
  sweeper  a sweeper result of 100 waves x 10,000 points x 12 signals

The writer also runs without its syncs (bench/no_sync_shim preloaded), in
the same rounds: what syncing the file and its folder costs a save.

    bench/hdf5_save_bench.py BUILD_DIR [ROUNDS] [SCENARIO...]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

import h5py
import numpy as np

SAMPLES = 100_000
DOUBLE_COLUMNS = ["x", "y", "frequency", "phase", "auxin0", "auxin1"]
UINT64_COLUMNS = ["timestamp", "dio", "trigger"]


def demod_columns(k):
    i = np.arange(SAMPLES, dtype=np.float64) + k * SAMPLES
    n = np.arange(SAMPLES, dtype=np.uint64)
    return {"x": 1e-3 * np.sin(i * 1e-3), "y": 1e-3 * np.cos(i * 1e-3), "frequency": 1e6 + i * 1e-3,
            "phase": np.fmod(i, 3.14159), "auxin0": 0.1 * np.sin(i), "auxin1": np.full(SAMPLES, 0.2),
            "timestamp": (1000000 + 64 * (n + k * SAMPLES)).astype(np.uint64), "dio": n & 0xff,
            "trigger": np.zeros(SAMPLES, dtype=np.uint64)}


def h5py_demod(path):
    chunks = [demod_columns(k) for k in range(10)]
    start = time.perf_counter()
    with h5py.File(path, "w") as f:
        for k, columns in enumerate(chunks):
            for d in range(4):
                g = f.create_group(f"/{k:03d}/dev1/demods/{d}/sample")
                for name in sorted(columns):
                    g.create_dataset(name, data=columns[name])
    return time.perf_counter() - start, 4 * 10 * SAMPLES * 9 * 8


DEMOD_RECORD = np.dtype([("timestamp", "<u8"), ("x", "<f8"), ("y", "<f8"), ("frequency", "<f8"), ("phase", "<f8"),
                         ("dio", "<u4"), ("trigger", "<u4"), ("auxin0", "<f8"), ("auxin1", "<f8")])


def h5py_demod_from_records(path):
    chunks = []
    for k in range(10):
        columns = demod_columns(k)
        records = np.empty(SAMPLES, dtype=DEMOD_RECORD)
        for name in DEMOD_RECORD.names:
            records[name] = columns[name]
        chunks.append(records)
    start = time.perf_counter()
    with h5py.File(path, "w") as f:
        for k, records in enumerate(chunks):
            for d in range(4):
                g = f.create_group(f"/{k:03d}/dev1/demods/{d}/sample")
                for name in sorted(DEMOD_RECORD.names):
                    values = records[name]
                    g.create_dataset(name, data=values.astype(np.uint64 if values.dtype == np.uint32 else values.dtype))
    return time.perf_counter() - start, 4 * 10 * SAMPLES * 9 * 8


def h5py_raw(path):
    chunks = [demod_columns(k) for k in range(100)]
    start = time.perf_counter()
    with h5py.File(path, "w") as f:
        g = f.create_group("/000/dev1/demods/0/sample")
        for columns in chunks:
            for name in sorted(columns):
                values = columns[name]
                if name not in g:
                    g.create_dataset(name, data=values, maxshape=(None,), chunks=(min(max(len(values), 100), 100000),))
                else:
                    d = g[name]
                    d.resize((d.shape[0] + len(values),))
                    d[-len(values):] = values
    return time.perf_counter() - start, 100 * SAMPLES * 9 * 8


def h5py_sweeper(path):
    waves = [{f"signal{s}": np.arange(10000, dtype=np.float64) + s * 10000 + 0.5 * k for s in range(12)}
             for k in range(100)]
    start = time.perf_counter()
    with h5py.File(path, "w") as f:
        for k, wave in enumerate(waves):
            g = f.create_group(f"/{k:03d}/dev1/demods/0/sample")
            for name in sorted(wave):
                g.create_dataset(name, data=wave[name])
            g.create_dataset("timestamp", data=np.zeros(1, dtype=np.uint64))
    return time.perf_counter() - start, 100 * 10000 * 12 * 8


class Writer:
    """The HDF5 writer process, up for all rounds of one scenario."""

    def __init__(self, build, scenario, env=None):
        self.process = subprocess.Popen([os.path.join(build, "bench", "hdf5_save_writer"), scenario],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        if self.process.stdout.readline().strip() != "ready":
            raise RuntimeError(f"hdf5_save_writer {scenario} did not start")

    def save(self, directory):
        self.process.stdin.write(directory + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError("hdf5_save_writer failed")
        return float(line)

    def close(self):
        self.process.stdin.close()
        if self.process.wait(timeout=60) != 0:
            raise RuntimeError("hdf5_save_writer failed")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    wanted = sys.argv[3:] or ["demod", "raw", "sweeper"]
    scratch = os.path.join(build, "bench")
    os.sched_setaffinity(0, {max(os.sched_getaffinity(0))})  # the writer process inherits it
    baselines = {"demod": [("h5py", h5py_demod), ("h5py from records", h5py_demod_from_records)],
                 "raw": [("h5py", h5py_raw)], "sweeper": [("h5py", h5py_sweeper)]}
    for scenario in wanted:
        base_times = {name: [] for name, _ in baselines[scenario]}
        times, unsynced_times = [], []
        writer = Writer(build, scenario)
        unsynced = Writer(build, scenario, {**os.environ,
                                            "LD_PRELOAD": os.path.join(build, "bench", "libno_sync_shim.so")})
        for _ in range(rounds):
            with tempfile.TemporaryDirectory(dir=scratch) as directory:
                unsynced_times.append(unsynced.save(directory))
            for name, baseline in baselines[scenario]:
                with tempfile.TemporaryDirectory(dir=scratch) as directory:
                    base_s, payload = baseline(os.path.join(directory, "h5py.h5"))
                base_times[name].append(base_s)
            with tempfile.TemporaryDirectory(dir=scratch) as directory:
                times.append(writer.save(directory))
        writer.close()
        unsynced.close()
        rate = payload / statistics.median(times) / 1e6
        print(f"{scenario:8s} syncs of a save: {1000 * (statistics.median(times) - statistics.median(unsynced_times)):7.1f}"
              f" ms ({statistics.median(times):.3f} s synced, {statistics.median(unsynced_times):.3f} s without)")
        for name, seconds in base_times.items():
            base = payload / statistics.median(seconds) / 1e6
            print(f"{scenario:8s} {name + ' (baseline)':28s} {base:8.1f} MB/s   HDF5 writer {rate:8.1f} MB/s"
                  f"   x{rate / base:.2f} of the baseline  ({payload / 1e6:.0f} MB, median of {rounds})")


if __name__ == "__main__":
    main()
