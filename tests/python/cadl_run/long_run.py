"""The long run of the random program check, for the closing notes:
  PYTHONPATH=build/python QORVEX_CADL_BATCH=build/tests/cadl_batch_compile \\
      python3 tests/python/cadl_run/long_run.py FIRST_SEED MINUTES [DEVICE...]
Programs of consecutive seeds, compiled with every pass on and with each
pass off, by the batch compiler, in chunks; prints the counts, the
constructs covered and every difference found."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import run_check  # noqa: E402


def main():
    first, minutes = int(sys.argv[1]), float(sys.argv[2])
    devices = sys.argv[3:] or sorted(run_check.DEVICE_CODES)
    flags = [run_check.ALL_PASSES & ~bit for bit in run_check.PASSES.values()]
    tally = run_check.Tally()
    seed = first
    end = time.time() + minutes * 60
    chunk = 200
    reported = 0
    while time.time() < end:
        for device in devices:
            run_check.check_seeds(range(seed, seed + chunk), device, flag_sets=flags, tally=tally,
                                  max_depth=2 + (seed // chunk) % 3)
        seed += chunk
        for f in tally.failures[reported:]:
            print("----\n" + f)
        reported = len(tally.failures)
        print("seeds %d..%d %s failures %d" % (first, seed - 1, dict(tally.counts), len(tally.failures)),
              flush=True)
    print("constructs", dict(sorted(tally.constructs.items())))


if __name__ == "__main__":
    main()
