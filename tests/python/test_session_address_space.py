"""Sessions reserve address space in proportion to what they use: many of
them fit under an address-space limit (as set by `ulimit -v` or a batch
system), in a child process so the limit binds nothing else."""
import subprocess
import sys

import pytest

SESSIONS = 60
HEADROOM_BYTES = 1 << 30  # about 20 times what the sessions use

CHILD = """
import resource, sys
import qorvex.core as core
port, sessions, headroom = (int(a) for a in sys.argv[1:4])
with open("/proc/self/status") as f:
    size = next(int(l.split()[1]) * 1024 for l in f if l.startswith("VmSize"))
resource.setrlimit(resource.RLIMIT_AS, (size + headroom, resource.RLIM_INFINITY))
kept = []
try:
    for _ in range(sessions):
        daq = core.qxDAQServer("127.0.0.1", port, 6)
        daq.getDouble("/dev2345/demods/0/rate")
        kept.append(daq)
except MemoryError as e:
    print(f"session {len(kept) + 1} failed: {e}")
    sys.exit(1)
print(len(kept))
"""


def test_many_sessions_fit_under_an_address_space_limit(server):
    run = subprocess.run([sys.executable, "-c", CHILD, str(server.port), str(SESSIONS), str(HEADROOM_BYTES)],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.split() == [str(SESSIONS)]
