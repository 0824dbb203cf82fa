#!/usr/bin/python3
"""Cap'n Proto round trips beside their bare baselines, on the machine as it
is and again with every core kept busy.

Runs bench/capnp_client_bench's round-trip rows with random interleaving of
repetitions (so that a change of load hits every row alike) and prints medians
and ratios:

  getDouble       the library's getDouble through the blocking adapter
  sync set        the library's sync setDouble (listing, set, read-back)
  bare            the same calls made bare on the connection's loop, handed
                  to it from the calling thread as the adapter does
  bare own loop   the same calls from a thread that runs its own event loop:
                  no hand-off between threads at all
  loop hop        handing an empty function to the loop and back: the cost
                  of one hand-off each way

    bench/capnp_rows.py [BUILD_DIR] [--repetitions N] [--load N]

--load N (default: the number of cores) starts N busy loops for the loaded
run; --load 0 skips it.
"""
import argparse
import json
import os
import subprocess
import sys

ROWS = {
    "getDouble": "BM_GetDoubleCapnp",
    "sync set": "BM_SyncSetDoubleCapnp",
    "bare": "BM_BareCapnpCall",
    "bare sync set": "BM_BareCapnpSyncSetCalls",
    "bare own loop": "BM_BareCapnpCallOwnLoop",
    "bare sync set own loop": "BM_BareCapnpSyncSetCallsOwnLoop",
    "loop hop": "BM_LoopHop",
}


def medians(binary, repetitions):
    pattern = "|".join(f"^{name}/" for name in ROWS.values())
    out = subprocess.run(
        [binary, f"--benchmark_filter={pattern}", f"--benchmark_repetitions={repetitions}",
         "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    result = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            result[b["run_name"].split("/")[0]] = b["real_time"] / 1000.0  # ns -> us
    return {label: result[name] for label, name in ROWS.items()}


def report(title, m):
    print(f"-- {title} (load average {os.getloadavg()[0]:.1f}), median us per call")
    print(f"{'':28}{'us':>9}{'x bare':>9}{'x own loop':>12}")
    for label, bare, own in (("getDouble", "bare", "bare own loop"),
                             ("sync set", "bare sync set", "bare sync set own loop")):
        print(f"{label:28}{m[label]:9.1f}{m[label] / m[bare]:9.2f}{m[label] / m[own]:12.2f}")
    for label in ("bare", "bare own loop", "bare sync set", "bare sync set own loop", "loop hop"):
        print(f"{label:28}{m[label]:9.1f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--repetitions", type=int, default=8)
    parser.add_argument("--load", type=int, default=os.cpu_count())
    args = parser.parse_args()
    binary = os.path.join(args.build, "bench", "capnp_client_bench")
    if not os.access(binary, os.X_OK):
        sys.exit(f"{binary} is not built")
    report("as found", medians(binary, args.repetitions))
    if args.load <= 0:
        return
    loops = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(args.load)]
    try:
        report(f"with {args.load} busy loops", medians(binary, args.repetitions))
    finally:
        for p in loops:
            p.kill()
            p.wait()


if __name__ == "__main__":
    main()
