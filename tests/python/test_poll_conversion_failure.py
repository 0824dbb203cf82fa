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

# (path, node) pairs of a poll's result, flat or nested; `flat` is the child's.
LEAVES = r'''
def leaves(data, prefix=""):
    if flat:
        return list(data.items())
    out = []
    for key, value in data.items():
        if isinstance(value, dict) and "timestamp" not in value:
            out += leaves(value, prefix + "/" + key)
        else:
            out.append((prefix + "/" + key, value))
    return out
'''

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

LEAVES_HERE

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


# Each poll of a scan fails at one more of its interpreter allocations (the
# first poll at its first, the next at its second, ...), through the
# interpreter's own test hook: every point of the conversion fails once,
# among them each point after a node's samples, held in NumPy columns (the
# polls after the first of a path fill them as they come), were placed into
# their dict. Three scans: polls of one queued event of one path (a poll's
# allocations before its conversion the same each time), polls of two paths
# for 30 ms (where a failure may come after one path was converted), and
# polls of one path over two slices (its columns grown between them).
SCAN = r"""
import json, sys
import _testcapi
import qorvex.core as core

port, form, dev, clockbase, scan = int(sys.argv[1]), sys.argv[2], sys.argv[3], float(sys.argv[4]), sys.argv[5]
flat = form == "flat"
rates = {0: 20000.0, 1: 40000.0} if scan == "two paths" else {0: 20000.0}
daq = core.qxDAQServer("127.0.0.1", port, 6)
periods = {}
for k, rate in rates.items():
    daq.setInt(f"/{dev}/demods/{k}/enable", 1)
    periods[f"/{dev}/demods/{k}/sample"] = round(clockbase / daq.syncSetDouble(f"/{dev}/demods/{k}/rate", rate))
daq.subscribe(sorted(periods))

LEAVES_HERE

polls = []
def keep(data):
    polls.append({"error": None, "paths": {}})
    for key, node in leaves(data):
        # A key that is not a str shows as its repr.
        polls[-1]["paths"][key if isinstance(key, str) else repr(key)] = {"timestamp": [int(t) for t in node["timestamp"]],
                                         "dataloss": bool(node["time"]["dataloss"])}

def poll():
    if scan == "one event":
        # The wait for a reply takes what came into the receive queue: the
        # poll finds events queued and takes one. (A sync would drop them.)
        daq.getDouble(f"/{dev}/system/sim/double")
        return daq.poll(0.0, 100, 0, flat)
    if scan == "two slices":
        # Between its slices a poll grows the columns for what the next
        # slice may bring.
        return daq.poll(0.07, 100, 0, flat)
    return daq.poll(0.03, 100, 0, flat)

# The first poll of a path keeps its samples in its node; the later ones
# in columns.
for _ in range(3):
    keep(poll())
# Past the allocations of one poll, twice.
for k in [k for _ in range(2) for k in range(60)]:
    _testcapi.set_nomemory(k, k + 1)
    try:
        data = poll()
    except MemoryError:
        _testcapi.remove_mem_hooks()
        polls.append({"error": k, "paths": {}})
        # What it converted, then what it did not: the next hooked poll
        # starts anew, with columns made for its paths.
        keep(poll())
        keep(poll())
        continue
    _testcapi.remove_mem_hooks()
    keep(data)
for k in rates:
    daq.syncSetInt(f"/{dev}/demods/{k}/enable", 0)
for _ in range(1000):
    data = daq.poll(0.0, 100, 0, flat)
    if not data:
        break
    keep(data)
# The session goes on as before.
assert daq.syncSetDouble(f"/{dev}/system/sim/double", 2.5) == 2.5
print(json.dumps({"periods": periods, "polls": polls}))
"""
CHILD, SCAN = (program.replace("LEAVES_HERE", LEAVES) for program in (CHILD, SCAN))


@pytest.mark.parametrize("form", ["flat", "nested"])
@pytest.mark.parametrize("scan", ["one event", "two paths", "two slices"])
def test_a_conversion_that_fails_at_any_allocation_loses_no_sample_held_in_columns(device, form, scan):
    run = subprocess.run([sys.executable, "-c", SCAN, str(device.port), form, DEV, str(CLOCKBASE), scan],
                         capture_output=True, text=True, timeout=300)
    # Before: pybind11's makers aborted the process on the first dict they
    # could not allocate.
    assert run.returncode == 0, run.stdout[-2000:] + run.stderr[-2000:]
    out = json.loads(run.stdout.strip().splitlines()[-1])
    stamps = {path: [] for path in out["periods"]}
    for poll in out["polls"]:
        for key, node in poll["paths"].items():
            # Before: a path whose key could not be made came as bytes.
            assert key in stamps, poll
            assert not node["dataloss"], poll
            stamps[key] += node["timestamp"]
    failed = [poll["error"] for poll in out["polls"] if poll["error"] is not None]
    assert len(failed) > 10, f"only the polls failing at {failed} failed"
    for path, period in out["periods"].items():
        steps = np.diff(np.asarray(stamps[path], dtype=np.int64))
        # Before: the samples of a node whose columns were let go before its
        # result was in the dict were lost, unflagged.
        assert np.all(steps == period), (path, failed, steps[steps != period])
        assert len(stamps[path]) > 1000, path
