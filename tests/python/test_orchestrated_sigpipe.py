"""What the README says of SIGPIPE through an orchestrator: once a session
goes through the broker, the process ignores SIGPIPE (the Cap'n Proto layer
needs it so, or a write to a connection the peer closed would end the
process), while signal.getsignal still reports what the script set. Run in a
child process: the disposition is the whole process's."""
import os
import subprocess
import sys

from conftest import Orchestrated

CHILD = r"""
import signal
import sys

import qorvex.core


def ignored():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("SigIgn:"):
                return bool(int(line.split()[1], 16) >> (signal.SIGPIPE - 1) & 1)


signal.signal(signal.SIGPIPE, signal.SIG_DFL)
before = ignored()
daq = qorvex.core.qxDAQServer("127.0.0.1", int(sys.argv[1]), 6)
daq.getDouble("/dev2345/oscs/0/freq")
print(before, ignored(), signal.getsignal(signal.SIGPIPE) == signal.SIG_DFL)
"""


def test_a_session_through_an_orchestrator_ignores_sigpipe_unseen_by_getsignal():
    readme = open(os.path.join(os.path.dirname(__file__), "..", "..", "README.md")).read()
    assert "SIGPIPE" in readme
    server = Orchestrated()
    try:
        out = subprocess.run([sys.executable, "-c", CHILD, str(server.port)], capture_output=True, text=True,
                             timeout=60)
    finally:
        server.stop()
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["False", "True", "True"], out.stdout
