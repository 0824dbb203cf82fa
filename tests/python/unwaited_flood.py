"""Child of test_unwaited_requests.py: sends one kind of request that no call
waits for, many times over without reading anything, then checks that the
session still answers each call with its own reply. Prints one JSON line.

    unwaited_flood.py PORT DEVICE KIND COUNT
    unwaited_flood.py PORT DEVICE stalled   (sets until Ctrl-C; prints its
                                             count as it goes, then a get)
"""
import json
import os
import sys

import qorvex.core

PAGE = os.sysconf("SC_PAGE_SIZE")


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE


def kinds(dev):
    order = f"/{dev}/demods/0/order"
    missing = f"/{dev}/no/such/node"
    rate = f"/{dev}/demods/1/rate"

    def list_of_sets(daq, n):
        # One transaction of many sets: none of them is waited for alone.
        daq.set([(order, 1 + i % 8) for i in range(n)])

    def repeated(send):
        def flood(daq, n):
            for i in range(n):
                send(daq, i)
        return flood

    return {
        "asyncSetInt": repeated(lambda daq, i: daq.asyncSetInt(order, 1 + i % 8)),
        "asyncSetInt missing": repeated(lambda daq, i: daq.asyncSetInt(missing, i)),
        "asyncSetDouble": repeated(lambda daq, i: daq.asyncSetDouble(rate, 1000.0 + i % 7)),
        "asyncSetString": repeated(lambda daq, i: daq.asyncSetString(f"/{dev}/system/sim/string", "abc"[: i % 4])),
        "asyncGetAsEvent": repeated(lambda daq, i: daq.asyncGetAsEvent(order)),
        "set list": list_of_sets,
    }


def until_interrupted(daq, dev):
    sent = 0
    try:
        while True:
            daq.asyncSetString(f"/{dev}/system/sim/string", "abc")
            sent += 1
            if sent % 1000 == 0:
                print(json.dumps({"sent": sent}), flush=True)
    except KeyboardInterrupt:
        print(json.dumps({"interrupted": sent}), flush=True)
    # Once the server reads again, the session answers with its own replies.
    daq.setInt(f"/{dev}/demods/0/order", 4)
    print(json.dumps({"own": daq.getInt(f"/{dev}/demods/0/order")}), flush=True)


def main():
    port, dev, kind = sys.argv[1], sys.argv[2], sys.argv[3]
    daq = qorvex.core.qxDAQServer("127.0.0.1", int(port), 6)
    if kind == "stalled":
        until_interrupted(daq, dev)
        return
    count = int(sys.argv[4])
    flood = kinds(dev)[kind]
    order = f"/{dev}/demods/0/order"
    # A first round sizes what a steady session holds; the later ones must add
    # nothing. What the receive buffers hold differs from one moment to the
    # next, a kept request every round: the smaller growth of two rounds.
    flood(daq, count)
    daq.getInt(order)
    growths = []
    for _ in range(2):
        before = resident_bytes()
        flood(daq, count)
        daq.setInt(order, 5)
        own = daq.getInt(order)
        growths.append(resident_bytes() - before)
    grown = min(growths)
    missing = None
    try:
        daq.getInt(f"/{dev}/no/such/node")
    except qorvex.core.errors.CoreError as error:
        missing = type(error).__name__
    # What the flood left to poll comes first; the stream follows it.
    daq.subscribe(f"/{dev}/demods/0/sample")
    polled = set()
    for _ in range(100):
        polled |= set(daq.poll(0.05, 100, 0, True))
        if f"/{dev}/demods/0/sample" in polled:
            break
    print(json.dumps({"own": own, "grown": grown, "missing": missing, "polled": sorted(polled)}), flush=True)


if __name__ == "__main__":
    main()
