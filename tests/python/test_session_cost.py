"""What the README says a session costs: about 5 MB of resident memory from
the moment it is made (the block it keeps for what the server sends), and a
module as much again (it has a session of its own)."""
import os
import re

README = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")
SESSIONS = 10
# The README's figure, with room for the allocator's own bookkeeping.
BOUND_KIB = 6 * 1024


def resident_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS in /proc/self/status")


def test_a_session_and_a_module_cost_what_the_readme_says(core, server, daq):
    assert re.search(r"about 5 MB", open(README).read())
    before = resident_kib()
    sessions = [core.qxDAQServer("127.0.0.1", server.port, 6) for _ in range(SESSIONS)]
    after_sessions = resident_kib()
    modules = [daq.sweep() for _ in range(SESSIONS)]
    after_modules = resident_kib()
    per_session = (after_sessions - before) / SESSIONS
    per_module = (after_modules - after_sessions) / SESSIONS
    assert per_session <= BOUND_KIB, per_session
    assert per_module <= BOUND_KIB, per_module
    del modules, sessions
