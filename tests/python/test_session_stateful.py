"""The session through a misbehaving relay, driven by a randomized sequence
of calls, relay faults, server restarts and Ctrl-C (session_machine.py holds
the rules and the invariants). CI runs, in about a minute, a fixed seed and
a second one taken from the commit (printed, so that a failure can be run
again with QORVEX_SOAK_SEED); scripts/soak-session runs it longer and with
other seeds."""
import hashlib
import os
import subprocess
import time

import pytest
from hypothesis import HealthCheck, Phase, seed, settings
from hypothesis.stateful import run_state_machine_as_test

from conftest import SimServer
from fault_relay import FaultRelay
from session_machine import CLOCKBASE, SessionMachine

FIXED_SEED = 51
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Shrinking a failure reruns the session many times: for soak runs only.
SHRINK = os.environ.get("QORVEX_SOAK_SHRINK") == "1"
SERVER_ARGS = ("--max-lag", "60")


def commit_seed():
    """A seed that changes with the code: from the commit, else from the
    sources' contents (a tree without git)."""
    try:
        found = subprocess.run(["git", "-C", ROOT, "rev-parse", "HEAD"], capture_output=True, text=True, timeout=10)
        text = found.stdout.strip() if found.returncode == 0 else ""
    except (OSError, subprocess.SubprocessError):
        text = ""
    if not text:
        digest = hashlib.sha256()
        for folder in ("src", "tests/python"):
            for directory, _, files in sorted(os.walk(os.path.join(ROOT, folder))):
                for name in sorted(files):
                    with open(os.path.join(directory, name), "rb") as f:
                        digest.update(name.encode() + f.read())
        text = digest.hexdigest()
    return int(hashlib.sha256(text.encode()).hexdigest()[:8], 16)


# Seeds of long runs that once failed, run again in CI as they ran then
# (seed: steps per run): a new connection through the relay that could
# not be made for the whole connect bound.
FOUND_SEEDS = {684240: 80}
SEEDS = ([int(os.environ["QORVEX_SOAK_SEED"])] if "QORVEX_SOAK_SEED" in os.environ else
         [FIXED_SEED, *FOUND_SEEDS, commit_seed()])
# The budget is split between the seeds.
EXAMPLES = int(os.environ.get("QORVEX_SOAK_EXAMPLES", str(50 // len(SEEDS))))
STEPS = int(os.environ.get("QORVEX_SOAK_STEPS", "40"))


class RestartableServer:
    """The simulated server, killed (SIGKILL) and started again on its port
    by restart(). A server started again continues the device clock past
    the time its predecessor can have reached, as instruments that kept
    running would ("on"), or starts it 1000 s earlier or later than that
    ("earlier", "later"; "off-grid" goes on, the machine moves the grid)."""

    SHIFT_S = 1000.0
    # The device clock never runs ahead of the wall clock; this much slack
    # for the rounding of the start.
    SLACK_S = 5.0

    def __init__(self):
        self.clock_start = 0.0
        self.started = time.monotonic()
        self.current = SimServer(*SERVER_ARGS)
        self.port = self.current.port

    def restart(self, clock="on"):
        self.current.process.kill()
        self.current.process.wait(timeout=10)
        reached = self.clock_start + time.monotonic() - self.started
        # In the milliseconds the server is told.
        self.clock_start = round({"earlier": max(0.0, reached - self.SHIFT_S),
                                  "later": reached + self.SHIFT_S}.get(clock, reached + 1.0), 3)
        self.started = time.monotonic()
        self.current = SimServer(*SERVER_ARGS, "--clock-start", f"{self.clock_start:.3f}", port=self.port)

    def window(self):
        """The device ticks the running server's samples lie within."""
        reached = self.clock_start + time.monotonic() - self.started + self.SLACK_S
        return int(self.clock_start * CLOCKBASE), int(reached * CLOCKBASE)

    def stop(self):
        self.current.stop()


@pytest.fixture(scope="module")
def relayed():
    # A loaded machine may not run the server for a while; it catches up
    # instead of leaving a gap, which would look like loss in the session.
    server = RestartableServer()
    relay = FaultRelay(server.port)
    yield server, relay
    relay.stop()
    server.stop()


@pytest.mark.parametrize("machine_seed", SEEDS, ids=[f"seed{s}" for s in SEEDS])
def test_session_keeps_its_invariants_through_faults_and_interrupts(relayed, machine_seed):
    server, relay = relayed
    SessionMachine.relay = relay
    SessionMachine.server = server
    SessionMachine.found = {}
    SessionMachine.steps = 0
    SessionMachine.met = {}
    print(f"\nseed {machine_seed} (run again with QORVEX_SOAK_SEED={machine_seed})", flush=True)
    phases = [Phase.generate, Phase.shrink] if SHRINK else [Phase.generate]
    steps = STEPS if "QORVEX_SOAK_STEPS" in os.environ else FOUND_SEEDS.get(machine_seed, STEPS)
    run_state_machine_as_test(
        seed(machine_seed)(lambda: SessionMachine()),
        settings=settings(max_examples=EXAMPLES, stateful_step_count=steps, deadline=None, database=None,
                          phases=phases, suppress_health_check=list(HealthCheck)))
    # For the record (-s shows it).
    print(f"seed {machine_seed}: {SessionMachine.steps} steps; {SessionMachine.met}; relay {relay.stats()}")
    for fault, texts in sorted(SessionMachine.found.items()):
        for text in texts:
            print(f"open fault {fault} met: {text}")
