"""A poll whose conversion into Python objects fails (no memory: an
address-space limit in a child process) loses none of its samples: the
call raises MemoryError, what it had converted is the next poll's result and
what it had not reached is continued by the poll after, every sample once, in
order, unflagged."""
import json
import os
import subprocess
import sys

import numpy as np
import pytest

from conftest import SimServer

DEV = "dev4210"
CLOCKBASE = 1.8e9

CHILD = r"""
import json, resource, signal, sys
import qorvex.core as core

port, flat, dev, clockbase = int(sys.argv[1]), sys.argv[2] == "flat", sys.argv[3], float(sys.argv[4])
# demods/0 slow (its node is converted first, and fits), demods/1 fast (its
# arrays do not fit under the limit).
rates = {0: 2000.0, 1: 200000.0}
daq = core.qxDAQServer("127.0.0.1", port, 6)
periods = {}
for k, rate in rates.items():
    daq.setInt(f"/{dev}/demods/{k}/enable", 1)
    periods[f"/{dev}/demods/{k}/sample"] = round(clockbase / daq.syncSetDouble(f"/{dev}/demods/{k}/rate", rate))
paths = sorted(periods)
daq.subscribe(paths)

def interrupted_poll(seconds):
    # Ctrl-C a while into a long poll: what it took is kept for the next.
    def ctrl_c(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGALRM, ctrl_c)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    try:
        daq.poll(30.0, 100, 0, flat)
    except KeyboardInterrupt:
        return True
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
    return False

# The first poll of a path keeps its samples in the node until its end (the
# later ones fill NumPy columns as they come, which the conversion cuts to
# size: room it makes before it needs any).
first = interrupted_poll(0.5)
# The streams end; their last samples, queued before this reply, are taken
# by a poll that goes on from the first and is interrupted too.
for k in rates:
    daq.syncSetInt(f"/{dev}/demods/{k}/enable", 0)
second = interrupted_poll(0.3)

# The library keeps freed blocks in the heap for the next poll: a limit on
# the address space alone would leave the conversion all of them. So the
# heap is filled to the limit, and then a little of it given back: room for
# the slow node's arrays, not for the fast one's.
with open("/proc/self/status") as f:
    size = next(int(l.split()[1]) * 1024 for l in f if l.startswith("VmSize"))
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (size + (8 << 20), hard))
try:
    balloon = []
    for piece in (1 << 20, 1 << 16, 1 << 12, 1 << 8):
        try:
            while True:
                balloon.append(bytearray(piece))
        except MemoryError:
            pass
        if piece == 1 << 20:
            large = len(balloon)
    # Nothing more may be allocated before these go: the last two blocks of
    # 1 MiB, which lie together at the top of the heap.
    balloon[large - 1] = balloon[large - 2] = None
    try:
        daq.poll(0.0, 0, 0, flat)
        failed = None
    except MemoryError as e:
        failed = type(e).__name__
    del balloon
finally:
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))

def leaves(data, prefix=""):
    if flat:
        return data.items()
    out = []
    for key, value in data.items():
        if isinstance(value, dict) and "timestamp" not in value:
            out += leaves(value, prefix + "/" + key)
        else:
            out.append((prefix + "/" + key, value))
    return out

polls = []
for _ in range(4):
    data = daq.poll(0.0, 0, 0, flat)
    polls.append({path: {"timestamp": [int(t) for t in node["timestamp"]],
                         "dataloss": bool(node["time"]["dataloss"])}
                  for path, node in leaves(data)})
print(json.dumps({"interrupted": [first, second], "failed": failed, "periods": periods, "polls": polls}))
"""


@pytest.fixture(scope="module")
def device():
    server = SimServer("--device", f"VarnLI:{DEV}")
    yield server
    server.stop()


@pytest.mark.parametrize("form", ["flat", "nested"])
def test_a_poll_whose_conversion_fails_leaves_every_sample_to_the_next_polls(device, form):
    # Every allocation from the one heap that the child fills.
    env = dict(os.environ, PYTHONMALLOC="malloc", MALLOC_ARENA_MAX="1")
    run = subprocess.run([sys.executable, "-c", CHILD, str(device.port), form, DEV, str(CLOCKBASE)],
                         capture_output=True, text=True, timeout=120, env=env)
    assert run.returncode == 0, run.stdout + run.stderr
    out = json.loads(run.stdout.strip().splitlines()[-1])
    assert out["interrupted"] == [True, True]
    assert out["failed"] == "MemoryError", "the poll under the limit did not fail"

    slow, fast = sorted(out["periods"])
    got = {path: [] for path in out["periods"]}
    returned_in = {path: [] for path in out["periods"]}
    for i, data in enumerate(out["polls"]):
        for path, node in data.items():
            assert not node["dataloss"], (i, path)
            if node["timestamp"]:
                returned_in[path].append(i)
            got[path] += node["timestamp"]
    # What the failed poll converted comes first, alone; the rest after.
    assert returned_in == {slow: [0], fast: [1]}, returned_in
    for path, period in out["periods"].items():
        stamps = np.asarray(got[path], dtype=np.int64)
        assert stamps.size > 0, path
        assert np.all(np.diff(stamps) == period), path
    # Half a second or more of each stream.
    assert len(got[fast]) > 50000 and len(got[slow]) > 500
