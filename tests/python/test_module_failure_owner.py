"""A module's failure belongs to that module, against the simulated server as
its own process: an impedance module on a device without an impedance unit
fails in its thread; cleared right after execute (its clear may raise the
failure first, or the failure goes with it), no call of the next module made
on the session ever raises that failure."""
import pytest

from conftest import DEV

ROUNDS = 30
# The text of the impedance module's failure names the node the device lacks.
IMPEDANCE_NODE = "imps"


def calls_of(module):
    yield lambda: module.set("device", DEV)
    yield module.execute
    yield module.finished
    yield module.progress
    yield module.finish
    yield module.clear


@pytest.mark.parametrize("maker", ["multiDeviceSyncModule", "sweep", "awgModule"])
def test_a_cleared_modules_failure_never_reaches_the_next_module(core, daq, maker):
    foreign = []
    for _ in range(ROUNDS):
        impedance = daq.impedanceModule()
        try:
            impedance.set("device", DEV)
            impedance.execute()
            impedance.clear()
        except core.errors.CoreError as error:
            # The failure came before the clear: raised by its own module, which stays.
            assert IMPEDANCE_NODE in str(error), str(error)
            impedance.clear()
        module = getattr(daq, maker)()
        for call in calls_of(module):
            try:
                call()
            except core.errors.CoreError as error:
                if IMPEDANCE_NODE in str(error):
                    foreign.append(f"{maker}: {error}")
    assert not foreign, foreign
