#!/usr/bin/python3
"""Streaming end to end: demodulator samples polled from the simulated server
into Python (NumPy dictionaries), beside a plain Python socket that receives
the same bytes over loopback from a plain sender, measured in the same run.

Each configuration runs in a process of its own (so that its peak RSS is its
own) against a fresh simulated server running in real time. Figures:

  samples/s  client capacity: samples per CPU second of the polling process
             in its poll calls (freeing the last poll's arrays included; the
             benchmark's own check of the samples, shown as "check", not)
             (the server's rate bounds the wall-clock rate, not this)
  MB/s       the same in bytes of 64-byte sample records
  ratio      Python poll MB/s over the raw receive MB/s of the same run
  us/event   CPU per received event (one event per path and 10 ms server tick);
             with few paths mostly the idle waits of the poll: the C++ path
             benchmark (session_poll_bench) measures it with a busy client
  RSS/poll   peak RSS growth while streaming over the bytes of one poll
  gaps       timestamp steps that differ from the sample spacing (must be 0)
  lost       samples missing between each path's first and last timestamp of
             the measured polls (must be 0: the simulated server writes at the
             pace its client reads)
  pace       samples per wall second the client received, beside lost
  ns/sa      client CPU per sample of the Python poll
  C ns/sa    the same of a plain C receiver (bench/stream_c_receiver) of the
             same frames from its own simulated server, in polls of the same
             length: own socket, one reused buffer, records into per-path columns
  xC         ns/sa over C ns/sa, round by round
  Cpy ns/sa  the C receiver that also hands each poll to Python as a poll
             result looks (bench/stream_c_receiver_numpy: per path a dict of
             nine new arrays owning a copy of the samples and the "time"
             dict): what any Python poll of these frames pays at least
  xCpy       ns/sa over Cpy ns/sa, round by round
  growth     after the path rows: the cost per sample of the most paths over
             that of the fewest, for the Python poll and both C receivers
  raw: a paced C sender (bench/stream_raw_sender) sends the same bytes at the
  same byte rate to a plain Python socket receiving into one reused buffer

    bench/stream_e2e.py [BUILD_DIR] [--seconds S] [--polls 10,100,500]
                        [--paths 1,10,100,1000] [--subscribe 100,300,1000]
                        [--rounds N] [--no-single] [--native] [--before OTHER_BUILD]
                        [--rate8 SA_PER_S] [--path-total SA_PER_S]

The default run takes about half a minute. --native also runs the C++
session poll and C API poll benchmarks (Google Benchmark programs).
--before measures another build (say, of an older revision) in the same run,
one row beside each row of BUILD_DIR. --rounds N repeats every configuration
N times, alternating between the builds, and prints the medians.
"""
import argparse
import json
import os
import queue
import resource
import socket
import subprocess
import sys
import threading
import time

import numpy as np

CLOCKBASE = 1.8e9      # VarnLI ticks per second
DEMODS_PER_DEVICE = 8  # VarnLI
TICK_S = 0.01          # the server sends one event per path and tick
RECORD_BYTES = 64      # one demodulator sample on the wire
# Highest total rate a Python client sustained on the shared test machine
# (the simulated server keeps up with the device's link rate, far above it);
# the per-demodulator rates below stay under it.
FULL_RATE_8 = CLOCKBASE / 8000   # 225 kSa/s per demodulator, 1.8 MSa/s for 8
FULL_RATE_1 = CLOCKBASE / 1000   # 1.8 MSa/s
PATH_TOTAL = 1.8e6              # Sa/s shared by all paths when scaling the path count


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def peak_rss_bytes():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def _stop_with_parent():
    # A configuration killed at its time-out must not leave its server running.
    import ctypes
    import signal
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def start_server(build, devices):
    args = [os.path.join(build, "tools/simserver/simserver"), "--port", "0"]
    for i in range(devices):
        args += ["--device", f"VarnLI:dev{2345 + i}"]
    process = subprocess.Popen(args, stdout=subprocess.PIPE, text=True, preexec_fn=_stop_with_parent)
    lines = queue.Queue()
    threading.Thread(target=lambda: lines.put(process.stdout.readline()), daemon=True).start()
    return process, int(lines.get(timeout=30))


def demod_paths(paths):
    out = []
    for i in range(paths):
        dev, demod = divmod(i, DEMODS_PER_DEVICE)
        out.append(f"/dev{2345 + dev}/demods/{demod}/")
    return out


class StreamCheck:
    """Counts samples and timestamp steps other than the spacing, across polls."""

    def __init__(self, period):
        self.period = period
        self.last = {}
        self.first = {}
        self.samples = 0
        self.gaps = 0
        self.lossflags = 0

    def take(self, data):
        for path, node in data.items():
            ts = node.get("timestamp") if isinstance(node, dict) else None
            if ts is None or len(ts) == 0:
                continue
            ts = np.asarray(ts, dtype=np.uint64)
            self.samples += len(ts)
            steps = np.diff(ts.astype(np.int64))
            self.gaps += int(np.count_nonzero(steps != self.period))
            if path in self.last and int(ts[0]) - self.last[path] != self.period:
                self.gaps += 1
            self.first.setdefault(path, int(ts[0]))
            self.last[path] = int(ts[-1])
            timing = node.get("time")
            if isinstance(timing, dict) and timing.get("dataloss"):
                self.lossflags += 1

    def restart(self):
        """Counts from the next poll on; the spacing checks go on across the cut."""
        self.samples = 0
        self.gaps = 0
        self.first = {}

    def lost(self):
        expected = sum((self.last[p] - f) // self.period + 1 for p, f in self.first.items())
        return expected - self.samples


def run_qorvex(cfg):
    sys.path.insert(0, os.path.join(cfg["build"], "python"))
    import qorvex.core

    paths, rate, poll_s = cfg["paths"], cfg["rate"], cfg["poll_ms"] / 1000.0
    devices = (paths + DEMODS_PER_DEVICE - 1) // DEMODS_PER_DEVICE
    server, port = start_server(cfg["build"], devices)
    try:
        daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
        bases = demod_paths(paths)
        applied = None
        for base in bases:
            daq.setInt(base + "enable", 1)
            applied = daq.syncSetDouble(base + "rate", rate)
        daq.subscribe([base + "sample" for base in bases])
        period = round(CLOCKBASE / applied)
        check = StreamCheck(period)
        warm_until = time.perf_counter() + max(0.3, 2 * poll_s)
        while time.perf_counter() < warm_until:
            check.take(daq.poll(poll_s, 10, 0, True))
        check.restart()
        rss_before = rss_bytes()
        polls = 0
        cpu = check_cpu = 0.0
        wall0 = time.perf_counter()
        while True:
            cpu0 = time.process_time()
            data = daq.poll(poll_s, 10, 0, True)
            cpu1 = time.process_time()
            check.take(data)
            cpu += cpu1 - cpu0
            check_cpu += time.process_time() - cpu1
            polls += 1
            if time.perf_counter() - wall0 >= cfg["seconds"]:
                break
        wall = time.perf_counter() - wall0
        del data
        daq.unsubscribe("*")
    finally:
        server.terminate()
        server.wait(timeout=10)
    nbytes = check.samples * RECORD_BYTES
    events = paths * wall / TICK_S
    return {
        "samples": check.samples, "bytes": nbytes, "cpu": cpu, "check_cpu": check_cpu, "wall": wall, "gaps": check.gaps,
        "lost": check.lost(), "us_event": cpu / events * 1e6,
        "rss_poll": (peak_rss_bytes() - rss_before) / (nbytes / polls) if nbytes else float("nan"),
        "bytes_poll": nbytes / polls,
    }


DEMOD = np.dtype([("timestamp", "<u8"), ("x", "<f8"), ("y", "<f8"), ("frequency", "<f8"), ("phase", "<f8"),
                  ("dio", "<u4"), ("trigger", "<u4"), ("auxin0", "<f8"), ("auxin1", "<f8")])


def run_raw(cfg):
    """The same bytes at the same byte rate, from a paced C sender, received by a
    plain socket into one buffer reused for every poll (the best simple program
    for the job: no allocation per poll, NumPy view of the bytes)."""
    per_poll = max(RECORD_BYTES, int(cfg["bytes_poll"]) // RECORD_BYTES * RECORD_BYTES)
    polls = max(4, int(cfg["bytes"] // per_poll))
    total = per_poll * polls
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    sender = subprocess.Popen([os.path.join(cfg["build"], "bench", "stream_raw_sender"),
                               str(listener.getsockname()[1]), str(total), str(cfg["byte_rate"])])
    conn, _ = listener.accept()
    buf = bytearray(per_poll)
    view = memoryview(buf)
    rss_before = rss_bytes()
    wall0, cpu0 = time.perf_counter(), time.process_time()
    for _ in range(polls):
        got = 0
        while got < per_poll:
            n = conn.recv_into(view[got:])
            if n == 0:
                raise RuntimeError("sender stopped early")
            got += n
        records = np.frombuffer(buf, dtype=DEMOD)
        assert len(records) == per_poll // RECORD_BYTES
    wall, cpu = time.perf_counter() - wall0, time.process_time() - cpu0
    sender.wait(timeout=30)
    conn.close()
    listener.close()
    return {"samples": total // RECORD_BYTES, "bytes": total, "cpu": cpu, "wall": wall,
            "rss_poll": (peak_rss_bytes() - rss_before) / per_poll}


def run_creceiver(cfg):
    """The plain C receiver of the same frames (or, with "program", the one
    that hands its polls to Python), against a simulated server of its own."""
    paths = cfg["paths"]
    server, port = start_server(cfg["build"], (paths + DEMODS_PER_DEVICE - 1) // DEMODS_PER_DEVICE)
    try:
        program = cfg.get("program", "stream_c_receiver")
        out = subprocess.run([os.path.join(cfg["build"], "bench", program), str(port), str(paths),
                              str(cfg["rate"]), str(cfg["poll_ms"]), str(cfg["seconds"])],
                             capture_output=True, text=True, timeout=280, check=True)
    finally:
        server.terminate()
        server.wait(timeout=10)
    return json.loads(out.stdout.strip().splitlines()[-1])


def process_cpu_seconds(pid):
    """CPU time of every thread of process `pid` so far (counted in
    nanoseconds, where /proc/PID/stat counts 10 ms clock ticks)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as f:
            total += int(f.read().split()[0])
    return total / 1e9


def run_subscribe(cfg):
    """Time of one subscribe call naming every path, all of them streaming at
    the rate given once subscribed (the paths subscribed first stream while
    the later ones are subscribed), and the CPU time the simulated server
    spent meanwhile: the call waits for its replies, which the server sends
    between the data it produces for the paths already subscribed."""
    sys.path.insert(0, os.path.join(cfg["build"], "python"))
    import qorvex.core

    paths, rate = cfg["paths"], cfg["rate"]
    server, port = start_server(cfg["build"], (paths + DEMODS_PER_DEVICE - 1) // DEMODS_PER_DEVICE)
    try:
        daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
        bases = demod_paths(paths)
        for base in bases:
            daq.setInt(base + "enable", 1)
            daq.setDouble(base + "rate", rate)
        daq.sync()
        server0 = process_cpu_seconds(server.pid)
        wall0, cpu0 = time.perf_counter(), time.process_time()
        daq.subscribe([base + "sample" for base in bases])
        wall, cpu = time.perf_counter() - wall0, time.process_time() - cpu0
        server_cpu = process_cpu_seconds(server.pid) - server0
        first = daq.poll(0.05, 100, 0, True)
        daq.unsubscribe("*")
    finally:
        server.terminate()
        server.wait(timeout=10)
    return {"wall": wall, "cpu": cpu, "server_cpu": server_cpu, "in_first_poll": len(first)}


def subscribe_rows(builds, counts, runs=5):
    """One row per path count and build: medians of `runs` runs, alternating
    between the builds run by run so that a change of load falls on all."""
    print(f"load average at the start: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print(f"{'subscribe in one call':<44} {'wall ms':>9} {'CPU ms':>9} {'server ms':>9} {'x 1st row':>9} "
          f"{'CPU x 1st':>9} {'paths in 1st poll':>18}")
    base = {}
    for n in counts:
        results = {prefix: [] for prefix, _ in builds}
        for _ in range(runs):
            for prefix, tree in builds:
                results[prefix].append(measure({"kind": "subscribe", "build": tree, "paths": n, "rate": 1800.0}))
        for prefix, _ in builds:
            r = {key: median([m[key] for m in results[prefix]]) for key in ("wall", "cpu", "server_cpu")}
            first = min(m["in_first_poll"] for m in results[prefix])
            base.setdefault(prefix, r)
            print(f"{prefix + str(n) + ' streaming paths at 1.8 kSa/s':<44} {r['wall'] * 1e3:>9.1f} "
                  f"{r['cpu'] * 1e3:>9.1f} {r['server_cpu'] * 1e3:>9.1f} {r['wall'] / base[prefix]['wall']:>9.2f} "
                  f"{r['cpu'] / base[prefix]['cpu']:>9.2f} {first:>18d}", flush=True)
    print(f"medians of {runs} runs; CPU: the client's; server: the simulated server's CPU during the call, which the")
    print("wall time includes (the replies come between the data of the paths already subscribed); x 1st row: against")
    print("the first row of the same build (aim: the client's CPU for 1000 paths within 12x of 100)")
    print(f"load average at the end: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


def child(cfg):
    kinds = {"raw": run_raw, "qorvex": run_qorvex, "creceiver": run_creceiver, "subscribe": run_subscribe}
    result = kinds[cfg["kind"]](cfg)
    print(json.dumps(result))


def measure(cfg):
    out = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", json.dumps(cfg)],
                         capture_output=True, text=True, timeout=300)
    if out.returncode != 0:
        raise RuntimeError(f"{cfg}: {out.stderr.strip()[-2000:]}")
    return json.loads(out.stdout.strip().splitlines()[-1])


def median(values):
    ordered = sorted(values)
    mid = len(ordered) // 2
    return ordered[mid] if len(ordered) % 2 else (ordered[mid - 1] + ordered[mid]) / 2


def row(label, rounds):
    """One table row from the (qorvex, raw, C receiver, C receiver to NumPy)
    quadruples of the rounds:
    medians of each figure, the ratios taken round by round; gaps and loss of
    the worst round."""
    q_mbs = [q["bytes"] / q["cpu"] / 1e6 for q, *_ in rounds]
    r_mbs = [r["bytes"] / r["cpu"] / 1e6 for _, r, *_ in rounds]
    q_ns = [q["cpu"] / q["samples"] * 1e9 for q, *_ in rounds]
    c_ns = [c["cpu"] / c["samples"] * 1e9 for _, _, c, _ in rounds]
    cpy_ns = [c["cpu"] / c["samples"] * 1e9 for *_, c in rounds]
    rounds = [(q, r) for q, r, *_ in rounds]
    ratio = median([q / r for q, r in zip(q_mbs, r_mbs)])
    samples = median([q["samples"] / q["cpu"] for q, _ in rounds])
    return (f"{label:<36} {samples:>12.0f} {median(q_mbs):>8.1f} {median(r_mbs):>9.1f} {ratio:>6.2f} "
            f"{median([q['us_event'] for q, _ in rounds]):>9.2f} {median([q['rss_poll'] for q, _ in rounds]):>8.2f} "
            f"{median([r['rss_poll'] for _, r in rounds]):>7.2f} {max(q['gaps'] for q, _ in rounds):>5d} "
            f"{max(q['lost'] for q, _ in rounds):>6d} {median([q['samples'] / q['wall'] for q, _ in rounds]):>9.0f} "
            f"{median([100 * q['check_cpu'] / q['cpu'] for q, _ in rounds]):>6.0f} {median(q_ns):>7.1f} "
            f"{median(c_ns):>8.1f} {median([q / c for q, c in zip(q_ns, c_ns)]):>5.2f} {median(cpy_ns):>9.1f} "
            f"{median([q / c for q, c in zip(q_ns, cpy_ns)]):>5.2f}")


def growth_line(label, fewest, most):
    """The cost per sample of the most paths over that of the fewest (medians of
    the rounds), for the Python poll and both C receivers."""
    (few_label, few), (most_label, many) = fewest, most
    figures = []
    for name, at in (("Python poll", 0), ("C receiver", 2), ("C receiver to NumPy", 3)):
        cost = [median([r[at]["cpu"] / r[at]["samples"] for r in rounds]) for rounds in (few, many)]
        figures.append(f"{name} {cost[1] / cost[0]:.2f}x")
    return f"{label}growth from {few_label} to {most_label}: " + ", ".join(figures)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--seconds", type=float, default=1.5, help="measured streaming per configuration")
    parser.add_argument("--rounds", type=int, default=1, help="alternating rounds per configuration (medians)")
    parser.add_argument("--polls", default="10,100,500", help="poll lengths in ms (8 demodulators at full rate)")
    parser.add_argument("--paths", default="1,10,100,1000", help="path counts sharing 1.8 MSa/s, 100 ms polls")
    parser.add_argument("--subscribe", default="100,300,1000", help="path counts of the subscribe timing")
    parser.add_argument("--single", action=argparse.BooleanOptionalAction, default=True,
                        help="the row of one demodulator at full rate")
    parser.add_argument("--native", action="store_true", help="also run the C++ and C API poll benchmarks")
    parser.add_argument("--before", help="another build measured in the same run, row by row")
    parser.add_argument("--rate8", type=float, default=FULL_RATE_8,
                        help="samples per second of each demodulator of the 8-demodulator rows (1e6: 8 x 1 MSa/s)")
    parser.add_argument("--path-total", type=float, default=PATH_TOTAL,
                        help="samples per second shared by all paths of the path rows")
    parser.add_argument("--child", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        child(json.loads(args.child))
        return

    build = os.path.abspath(args.build)
    configs = [(f"1 demod {FULL_RATE_1 / 1e6:.2f} MSa/s, 100 ms", 1, FULL_RATE_1, 100)] if args.single else []
    configs += [(f"8 demods {8 * args.rate8 / 1e6:.2f} MSa/s, {ms} ms", 8, args.rate8, int(ms))
                for ms in args.polls.split(",") if ms]
    path_configs = [(f"{n} paths, {args.path_total / 1e6:.1f} MSa/s in all, 100 ms", int(n), args.path_total / int(n),
                     100) for n in args.paths.split(",") if n]
    configs += path_configs
    print(f"load average at the start: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print(f"{'configuration':<36} {'samples/s':>12} {'MB/s':>8} {'raw MB/s':>9} {'ratio':>6} "
          f"{'us/event':>9} {'RSS/poll':>8} {'raw RSS':>7} {'gaps':>5} {'lost':>6} {'pace':>9} {'check%':>6} "
          f"{'ns/sa':>7} {'C ns/sa':>8} {'xC':>5} {'Cpy ns/sa':>9} {'xCpy':>5}")
    builds = [("", build)] + ([("before: ", os.path.abspath(args.before))] if args.before else [])
    path_rows = {prefix: [] for prefix, _ in builds}
    for label, paths, rate, poll_ms in configs:
        rounds = {prefix: [] for prefix, _ in builds}
        failed = {}
        # Rounds alternate between the builds (and each beside its own raw
        # receive) so that a change of machine load falls on all of them.
        for _ in range(args.rounds):
            for prefix, tree in builds:
                if prefix in failed:
                    continue
                cfg = {"kind": "qorvex", "build": tree, "paths": paths, "rate": rate, "poll_ms": poll_ms,
                       "seconds": args.seconds}
                try:
                    q = measure(cfg)
                except (RuntimeError, subprocess.TimeoutExpired) as e:
                    # A configuration the client or server cannot run is a row of its own, not the end of the table.
                    reason = str(e).strip().splitlines()[-1] if str(e).strip() else type(e).__name__
                    failed[prefix] = reason
                    continue
                r = measure({"kind": "raw", "build": tree, "bytes": q["bytes"], "bytes_poll": q["bytes_poll"],
                             "byte_rate": q["bytes"] / q["wall"]})
                # The C receiver is the same program beside every build.
                c = measure({"kind": "creceiver", "build": build, "paths": paths, "rate": rate, "poll_ms": poll_ms,
                             "seconds": args.seconds})
                cpy = measure({"kind": "creceiver", "build": build, "program": "stream_c_receiver_numpy",
                               "paths": paths, "rate": rate, "poll_ms": poll_ms, "seconds": args.seconds})
                rounds[prefix].append((q, r, c, cpy))
        for prefix, _ in builds:
            if prefix in failed:
                print(f"{prefix + label:<36} failed: {failed[prefix][:120]}", flush=True)
            else:
                print(row(prefix + label, rounds[prefix]), flush=True)
                if label in (c[0] for c in path_configs):
                    path_rows[prefix].append((f"{paths} path{'s' if paths != 1 else ''}", rounds[prefix]))
    print("samples/s and MB/s per CPU second of the client; raw: plain socket, one reused buffer, C sender at the same byte rate;")
    print("check%: CPU of the benchmark's own sample check, not counted, over the client's")
    for prefix, _ in builds:
        if len(path_rows[prefix]) >= 2:
            print(growth_line(prefix, path_rows[prefix][0], path_rows[prefix][-1]))
    print(f"load average at the end: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    if args.subscribe:
        subscribe_rows(builds, [int(n) for n in args.subscribe.split(",")])

    if args.native:
        for name in ("session_poll_bench", "capi_poll_bench"):
            print(f"== {name}", flush=True)
            subprocess.run([os.path.join(build, "bench", name)], check=True)


if __name__ == "__main__":
    main()
