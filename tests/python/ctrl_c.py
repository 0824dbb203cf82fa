"""Ctrl-C a while into a call, as a user gives it: SIGINT to this process,
handled by Python's own handler (KeyboardInterrupt).

A process of its own sends it: a call that keeps the interpreter lock while
it waits keeps this process's other threads from running. And it is SIGINT
with Python's handler that the library's waits give up for; a handler of the
script's own runs once the call has returned (it never runs inside the
library, where a lock of the library may be held)."""
import os
import signal
import subprocess


def _late(signum, frame):
    """A Ctrl-C that came after the call: not the call's."""


class CtrlCAfter:
    """Within the block, Ctrl-C after `seconds` (once, and only while the
    block runs)."""

    def __init__(self, seconds):
        self.seconds = seconds

    def __enter__(self):
        self.previous = signal.signal(signal.SIGINT, signal.default_int_handler)
        self.sender = subprocess.Popen(["/bin/sh", "-c", f"sleep {self.seconds:.3f}; kill -INT {os.getpid()}"])
        return self

    def __exit__(self, *exc):
        signal.signal(signal.SIGINT, _late)
        self.sender.kill()
        self.sender.wait()
        # signal.signal runs the handler of a signal still pending first.
        signal.signal(signal.SIGINT, self.previous)
        return False
