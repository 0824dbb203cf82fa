"""The session through a misbehaving relay, driven by a randomized sequence
of calls, relay faults and Ctrl-C (session_machine.py holds the rules and
the invariants). CI runs a fixed seed for about a minute;
scripts/soak-session runs it longer and with other seeds."""
import os

import pytest
from hypothesis import HealthCheck, Phase, seed, settings
from hypothesis.stateful import run_state_machine_as_test

from conftest import SimServer
from fault_relay import FaultRelay
from session_machine import SessionMachine

SEED = int(os.environ.get("QORVEX_SOAK_SEED", "51"))
EXAMPLES = int(os.environ.get("QORVEX_SOAK_EXAMPLES", "50"))
STEPS = int(os.environ.get("QORVEX_SOAK_STEPS", "40"))
# Shrinking a failure reruns the session many times: for soak runs only.
SHRINK = os.environ.get("QORVEX_SOAK_SHRINK") == "1"


@pytest.fixture(scope="module")
def relayed():
    # A loaded machine may not run the server for a while; it catches up
    # instead of leaving a gap, which would look like loss in the session.
    server = SimServer("--max-lag", "60")
    relay = FaultRelay(server.port)
    yield server, relay
    relay.stop()
    server.stop()


def test_session_keeps_its_invariants_through_faults_and_interrupts(relayed):
    server, relay = relayed
    SessionMachine.relay = relay
    SessionMachine.found = {}
    SessionMachine.steps = 0
    phases = [Phase.generate, Phase.shrink] if SHRINK else [Phase.generate]
    run_state_machine_as_test(
        seed(SEED)(lambda: SessionMachine()),
        settings=settings(max_examples=EXAMPLES, stateful_step_count=STEPS, deadline=None, database=None,
                          phases=phases, suppress_health_check=list(HealthCheck)))
    # For the record (-s shows it).
    print(f"\nseed {SEED}: {SessionMachine.steps} steps; relay {relay.stats()}")
    for fault, texts in sorted(SessionMachine.found.items()):
        for text in texts:
            print(f"open fault {fault} met: {text}")
