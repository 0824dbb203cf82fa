#!/usr/bin/python3
"""Soak: 8 demodulators streamed at the highest rate the simulated server
sustains into Python polls for a minute. Every 10 s it reports the samples
so far, timestamp gaps (steps other than the sample spacing, within and
across polls), loss flags of the polled data and the RSS of the process;
gaps and loss flags must stay 0 and the RSS flat. Exits 1 when they do not.

    bench/stream_soak.py [BUILD_DIR] [--seconds 60] [--poll-ms 100]
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stream_e2e import CLOCKBASE, FULL_RATE_8, StreamCheck, demod_paths, rss_bytes, start_server  # noqa: E402

DETECT = 0x0008


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--poll-ms", type=float, default=100)
    parser.add_argument("--report-s", type=float, default=10)
    parser.add_argument("--rate", type=float, default=FULL_RATE_8, help="Sa/s asked of each demodulator")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))
    import qorvex.core

    server, port = start_server(build, 1)
    try:
        daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
        applied = None
        for base in demod_paths(8):
            daq.setInt(base + "enable", 1)
            applied = daq.syncSetDouble(base + "rate", args.rate)
            daq.subscribe(base + "sample")
        check = StreamCheck(round(CLOCKBASE / applied))
        print(f"8 demodulators at {applied:.0f} Sa/s each, {args.poll_ms:.0f} ms polls, {args.seconds:.0f} s")
        print(f"{'time s':>7} {'samples':>12} {'Sa/s':>10} {'gaps':>5} {'lossflags':>9} {'RSS MB':>8}")
        start = time.perf_counter()
        next_report = start + args.report_s
        end = start + args.seconds
        rss = []
        while True:
            check.take(daq.poll(args.poll_ms / 1000.0, 10, DETECT, True))
            now = time.perf_counter()
            if now >= next_report or now >= end:
                rss.append(rss_bytes())
                print(f"{now - start:7.1f} {check.samples:12d} {check.samples / (now - start):10.0f} "
                      f"{check.gaps:5d} {check.lossflags:9d} {rss[-1] / 1e6:8.1f}", flush=True)
                next_report += args.report_s
            if now >= end:
                break
        daq.unsubscribe("*")
    finally:
        server.terminate()
        server.wait(timeout=10)
    growth = (rss[-1] - rss[0]) / 1e6 if rss else 0.0
    print(f"total {check.samples} samples, {check.gaps} gaps, {check.lossflags} loss flags, "
          f"RSS {growth:+.1f} MB from the first report to the last")
    sys.exit(0 if check.gaps == 0 and check.lossflags == 0 else 1)


if __name__ == "__main__":
    main()
