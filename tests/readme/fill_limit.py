#!/usr/bin/python3
"""Polls one demodulator stream with flags 9 across a gap far longer than the
fill limit and prints as JSON the longest run of filled samples (NaN in x),
whether the timestamps jump right after it, and the samples the gap missed.

    fill_limit.py PORT DEVICE SERVER_PID

The server must lose device time beyond its lag (simserver --max-lag ...
--lose-beyond-lag): stopped for the length of one poll, it skips that time
when it goes on, a gap of tens of thousands of samples.
"""
import json
import os
import signal
import sys

import numpy as np

import qorvex.core

RATE = 100000  # samples per second
STOPPED_POLL_S = 0.5  # the gap: 50,000 samples
POLL_TIMEOUT_MS = 500
MAX_POLLS = 40
DETECT_AND_FILL = 9


def main():
    port, device, pid = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    path = f"/{device}/demods/0/sample"
    daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
    daq.setInt(f"/{device}/demods/0/enable", 1)
    rate = daq.syncSetDouble(f"/{device}/demods/0/rate", RATE)
    daq.subscribe(path)
    chunks = [daq.poll(0.2, POLL_TIMEOUT_MS, DETECT_AND_FILL, True).get(path)]
    os.kill(pid, signal.SIGSTOP)
    try:
        # Nothing comes while the server is stopped: the poll's length is the gap's.
        chunks.append(daq.poll(STOPPED_POLL_S, 10, DETECT_AND_FILL, True).get(path))
    finally:
        os.kill(pid, signal.SIGCONT)
    lost = False
    for _ in range(MAX_POLLS):
        node = daq.poll(0.1, POLL_TIMEOUT_MS, DETECT_AND_FILL, True).get(path)
        chunks.append(node)
        if lost and node is not None:
            break  # one poll past the gap
        lost = lost or bool(node is not None and node["time"]["dataloss"])
    daq.unsubscribe(path)
    chunks = [c for c in chunks if c is not None]
    times = np.concatenate([c["timestamp"] for c in chunks]).astype(np.int64)
    filled = np.isnan(np.concatenate([c["x"] for c in chunks]))
    steps = np.diff(times)
    period = int(np.median(steps))
    # Runs of filled samples: (start, length).
    edges = np.diff(np.concatenate(([0], filled.astype(np.int8), [0])))
    starts, ends = np.nonzero(edges == 1)[0], np.nonzero(edges == -1)[0]
    longest = int(np.argmax(ends - starts)) if len(starts) else None
    end = int(ends[longest]) if longest is not None else 0
    print(json.dumps({
        "rate": rate,
        "dataloss": lost,
        "longest_run": int(ends[longest] - starts[longest]) if longest is not None else 0,
        "jump_after": bool(0 < end < len(times) and steps[end - 1] > period),
        "missed_after": int(steps[end - 1] // period - 1) if 0 < end < len(times) else 0,
    }))
    return 0


if __name__ == "__main__":
    sys.exit(main())
