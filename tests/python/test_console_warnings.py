"""Waits that get nothing say why on the console, also in a script that never
started the library's log: a sweep with nothing subscribed, and the first
poll after a connect() whose new connection dropped the subscriptions. Each
script is a child process of its own (the log, once started, stays on)."""
import os
import queue
import subprocess
import sys
import threading

from conftest import SimServer

CHILD = os.path.join(os.path.dirname(__file__), "console_warning_child.py")
WAIT_S = 40.0


class Child:
    def __init__(self, case, port):
        self.process = subprocess.Popen([sys.executable, CHILD, case, str(port)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.err = queue.Queue()
        self.out = queue.Queue()
        threading.Thread(target=self._read, args=(self.process.stderr, self.err), daemon=True).start()
        threading.Thread(target=self._read, args=(self.process.stdout, self.out), daemon=True).start()
        self.seen = ""

    @staticmethod
    def _read(stream, lines):
        for line in stream:
            lines.put(line)
        lines.put(None)

    def line(self):
        return self.out.get(timeout=WAIT_S)

    def wait_for_err(self, text):
        """Whether `text` reached standard error within WAIT_S seconds."""
        while text not in self.seen:
            try:
                line = self.err.get(timeout=WAIT_S)
            except queue.Empty:
                return False
            if line is None:
                return False
            self.seen += line
        return True

    def go_on(self):
        self.process.stdin.write("\n")
        self.process.stdin.flush()

    def end(self):
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            return self.process.wait(timeout=WAIT_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.wait(timeout=WAIT_S)


def test_a_sweep_with_nothing_subscribed_warns_on_the_console():
    server = SimServer()
    child = Child("sweep_without_subscription", server.port)
    try:
        assert child.line() == "running\n"
        assert child.wait_for_err("Warning: Sweeper: nothing is subscribed"), child.seen
        assert f"/dev2345/demods/0/sample) before execute." in child.seen
    finally:
        child.go_on()
        assert child.end() == 0
        server.stop()


def test_the_first_empty_poll_after_connect_says_the_subscriptions_went():
    server = SimServer()
    child = Child("poll_after_connect_dropped_subscriptions", server.port)
    try:
        assert child.line() == "subscribed with 1 paths\n"
        port = server.port
        server.process.kill()
        server.process.wait(timeout=10)
        server = SimServer(port=port)
        child.go_on()
        said = [child.line()]
        while said[-1] is not None and not said[-1].startswith("after connect"):
            said.append(child.line())
        assert said[-1] == "after connect {} {}\n", said
        assert child.wait_for_err("Warning: poll: nothing is subscribed on this session, so no data arrives: "
                                  "connect() made a new connection, which holds none of the subscriptions of the "
                                  "lost one; call subscribe(path) again."), child.seen
        assert child.seen.count("poll: nothing is subscribed") == 1  # said once
    finally:
        assert child.end() == 0
        server.stop()
