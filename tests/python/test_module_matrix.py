"""Every measuring module against a simulated server of its own that is
killed while the module works: each ends, or fails where the user sees it
(raised, or in its message or status), within a bound, and is dropped (after
clear() or not) without a crash. Each case runs module_after_server_loss.py
in a process of its own, all cases at once.

scripts/module-matrix runs the full table (every family and pair of
families) and prints it with the times."""
import concurrent.futures
import json
import os
import queue
import subprocess
import sys
import threading
import time

import pytest

from conftest import SimServer

CHILD = os.path.join(os.path.dirname(__file__), "module_after_server_loss.py")
# How long a module may take to show the loss; the others are bounds only.
SHOW_S = 30.0
START_S = 90.0
EXIT_S = 60.0
SEEN = ("ended", "failed", "raised")

# (case, simserver device options, child case): the short form.
CASES = [
    ("sweep VarnLI", ["VarnLI:dev2345"], "sweep:dev2345"),
    ("sweep PellLI", ["PellLI:dev3456"], "sweep:dev3456"),
    ("sweep TolmLI", ["TolmLI:dev1201"], "sweep:dev1201"),
    ("sweep VarnLI+PellLI", ["VarnLI:dev2345", "PellLI:dev3456"], "sweep:dev2345,dev3456"),
    ("sweep BriskLI", ["BriskLI:dev6001"], "sweep:dev6001"),
    ("impedance PellIA", ["PellIA:dev3002"], "impedance:dev3002"),
    ("impedance TolmIA", ["TolmIA:dev3001"], "impedance:dev3001"),
    ("sync TolmLI", ["TolmLI:dev1201", "TolmLI:dev1202"], "sync:dev1201,dev1202"),
    ("sync VarnLI", ["VarnLI:dev2301", "VarnLI:dev2302"], "sync:dev2301,dev2302"),
    ("PID advisor", ["TolmLI:dev1201:PID,PLL"], "pid:dev1201"),
    ("PLL advisor", ["TolmLI:dev1201:PID,PLL"], "pll:dev1201"),
    ("AWG upload", ["VarnLI:dev2345"], "awg:dev2345"),
    ("quantum analyser", ["QuellQA:dev9001"], "qa:dev9001"),
]


class Run:
    """One case: its server and its child, started at once."""

    def __init__(self, name, devices, spec, how, directory):
        self.name, self.started = name, time.monotonic()
        self.server = SimServer(*[a for d in devices for a in ("--device", d)])
        self.child = subprocess.Popen([sys.executable, CHILD, spec, str(self.server.port), how, str(SHOW_S),
                                       directory], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.child.stdout:
            self.lines.put(line)
        self.lines.put("")

    def line(self, limit):
        try:
            return self.lines.get(timeout=limit)
        except queue.Empty:
            return None

    def finish(self):
        """The case's result: a dict, or a text saying what went wrong."""
        try:
            first = self.line(START_S)
            if first != "running\n":
                return f"did not start: {first!r} {self._stderr()}"
            self.server.process.kill()
            self.server.process.wait(timeout=EXIT_S)
            self.child.stdin.write("\n")
            self.child.stdin.flush()
            last = self.line(SHOW_S + EXIT_S)
            self.child.wait(timeout=EXIT_S)
            if self.child.returncode != 0:
                return f"exit status {self.child.returncode}: {self._stderr()}"
            return json.loads(last)
        except (subprocess.TimeoutExpired, ValueError, TypeError) as error:
            return f"{type(error).__name__}: {error}"
        finally:
            if self.child.poll() is None:
                self.child.kill()
                self.child.wait()
            self.server.stop()

    def _stderr(self):
        if self.child.poll() is None:
            self.child.kill()
        return self.child.stderr.read()[-2000:]


def run_cases(cases, how, directory):
    runs = [Run(name, devices, spec, how, os.path.join(directory, str(i)))
            for i, (name, devices, spec) in enumerate(cases)]
    with concurrent.futures.ThreadPoolExecutor(len(runs)) as pool:
        return dict(zip([run.name for run in runs], pool.map(Run.finish, runs)))


def table(results):
    lines = []
    for name, r in results.items():
        lines.append(f"{name:<24} {r['outcome']:<7} {r['seconds']:6.2f} s  {r['detail'][:160]}"
                     if isinstance(r, dict) else f"{name:<24} BROKEN  {r[:200]}")
    return "\n".join(lines)


@pytest.mark.parametrize("how", ["clear", "drop"])
def test_every_module_ends_or_fails_visibly_once_its_server_is_gone(how, tmp_path):
    results = run_cases(CASES, how, str(tmp_path))
    print("\n" + table(results))
    broken = {n: r for n, r in results.items() if not isinstance(r, dict) or r["outcome"] not in SEEN}
    assert not broken, table(broken)
    # A failure raised once does not leave the module looking busy: it ends,
    # fails or raises again. Only the quantum analyser has no end to reach.
    still_busy = {n: r for n, r in results.items()
                  if n != "quantum analyser" and r["outcome"] == "raised" and "| then silent" in r["detail"]}
    assert not still_busy, table(still_busy)
