"""The PID advisor end to end: advice on a simulated Varn device, its waves
read, and the advised settings written to the device's PID."""
import numpy as np
import pytest

from conftest import wait_until

DEV = "dev2345"
WAIT_S = 60.0


@pytest.fixture
def advisor(daq):
    m = daq.pidAdvisor()
    yield m
    m.clear()


def test_calculate_reads_waves_and_writes_the_device(daq, advisor):
    advisor.set([("device", DEV), ("index", 2), ("dut/source", 1), ("pid/targetbw", 5000.0)])
    advisor.execute()
    advisor.set("calculate", 1)
    wait_until(lambda: advisor.getInt("calculate") == 0, WAIT_S, what="the advice")

    result = advisor.read()
    for name, count in (("bode", 500), ("step", 250)):
        wave = result[name][0]
        assert len(wave["grid"]) == len(wave["x"]) == len(wave["y"]) == count
    step = result["step"][0]
    assert np.all(np.diff(step["grid"]) > 0)
    assert not np.any(step["y"])
    bode = result["bode"][0]
    assert bode["grid"][0] == pytest.approx(advisor.getDouble("display/freqstart"))

    p, i = advisor.getDouble("pid/p"), advisor.getDouble("pid/i")
    advisor.set("todevice", 1)
    tc = advisor.getDouble("demod/timeconstant")
    # The demodulator settings are written last.
    wait_until(lambda: daq.getDouble(f"/{DEV}/pids/2/demod/timeconstant") == tc, WAIT_S,
               what="the time constant on the device")
    assert daq.getDouble(f"/{DEV}/pids/2/p") == p and daq.getDouble(f"/{DEV}/pids/2/i") == i
    assert daq.getDouble(f"/{DEV}/pids/2/rate") == advisor.getDouble("pid/rate")


def test_pid_nodes_of_the_simulated_device(daq):
    daq.setDouble(f"/{DEV}/pids/0/stream/rate", 220000.0)
    applied = daq.getDouble(f"/{DEV}/pids/0/stream/rate")
    assert applied == pytest.approx(1.8e9 / round(1.8e9 / 220000.0))
    assert daq.getInt(f"/{DEV}/plls/1/autotimeconstant") == 1
