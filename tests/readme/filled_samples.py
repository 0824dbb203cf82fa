#!/usr/bin/python3
"""Polls one demodulator stream with gaps in two sessions at once, one with
poll flags 8 (detect) and one with 9 (detect and fill), and prints as JSON
the fields of the samples that only the filling session holds: the samples
the library put in for the lost ones, found without looking at their values.

    filled_samples.py PORT DEVICE

The server must lose device time (simserver --max-lag ... --lose-beyond-lag).
"""
import json
import sys
import threading

import numpy as np

import qorvex.core

RATE = 100000  # samples per second: far more than one production tick carries
POLL_S = 0.5
POLL_TIMEOUT_MS = 500
JOIN_S = 60.0
DETECT, DETECT_AND_FILL = 8, 9


def main():
    port, device = int(sys.argv[1]), sys.argv[2]
    path = f"/{device}/demods/0/sample"
    sessions = {flags: qorvex.core.qxDAQServer("127.0.0.1", port, 6) for flags in (DETECT, DETECT_AND_FILL)}
    setup = sessions[DETECT]
    setup.setInt(f"/{device}/demods/0/enable", 1)
    setup.syncSetDouble(f"/{device}/demods/0/rate", RATE)
    for daq in sessions.values():
        daq.subscribe(path)
    results = {}

    def poll(flags):
        results[flags] = sessions[flags].poll(POLL_S, POLL_TIMEOUT_MS, flags, True)[path]

    threads = [threading.Thread(target=poll, args=(flags,)) for flags in sessions]
    for t in threads:
        t.start()
    for t in threads:
        t.join(JOIN_S)
    if any(t.is_alive() for t in threads) or len(results) != 2:
        sys.exit("the polls did not end")
    for daq in sessions.values():
        daq.unsubscribe(path)

    received, filled = results[DETECT], results[DETECT_AND_FILL]
    # Where both sessions polled, a timestamp only the filling one holds is a filled sample.
    low, high = max(received["timestamp"][0], filled["timestamp"][0]), min(received["timestamp"][-1],
                                                                          filled["timestamp"][-1])
    in_both = (filled["timestamp"] >= low) & (filled["timestamp"] <= high)
    put_in = in_both & ~np.isin(filled["timestamp"], received["timestamp"])
    kept = in_both & ~put_in
    fields = [name for name in filled if name not in ("timestamp", "time")]
    # Per field, the distinct values of the filled samples ("nan" for NaN).
    print(json.dumps({
        "dataloss": [bool(received["time"]["dataloss"]), bool(filled["time"]["dataloss"])],
        "filled_count": int(np.count_nonzero(put_in)),
        "filled_values": {name: sorted({repr(float(v)) for v in filled[name][put_in]}) for name in fields},
        "received_count": int(np.count_nonzero(kept)),
        "received_nan_fields": [name for name in fields if np.isnan(filled[name][kept].astype(float)).any()],
    }))


if __name__ == "__main__":
    main()
