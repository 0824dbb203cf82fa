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


def test_finish_ends_a_tuning_at_once(daq, advisor):
    advisor.set([("device", DEV), ("auto", 0), ("tuner/mode", 3), ("tuner/averagetime", 0.002)])
    advisor.execute()
    before = daq.getDouble(f"/{DEV}/pids/0/p")
    advisor.set("tune", 1)
    wait_until(lambda: daq.getDouble(f"/{DEV}/pids/0/p") != before, WAIT_S, what="the tuning to try a gain")
    advisor.finish()  # raised a time-out when the tuning went on
    assert advisor.finished()
    assert advisor.getInt("tune") == 0


# Settings the loop model has no result for: the response asked for is raised
# as a failure, like any calculation that gives none, not dropped as done.
@pytest.mark.parametrize("settings", [
    [("pid/rate", 0.0)],
    [("dut/source", 1), ("dut/bw", 0.0)],
    [("pid/p", 1e308)],
    [("dut/gain", -1e308)],
], ids=["rate_0", "bandwidth_0", "p_1e308", "gain_minus_1e308"])
def test_a_response_without_result_is_raised(core, advisor, settings):
    advisor.set([("device", DEV), ("dut/source", 1)] + settings)
    advisor.execute()
    advisor.set("response", 1)
    failures = []

    def ended():
        try:
            return advisor.getInt("response") == 0 and advisor.getInt("response") == 0
        except core.errors.CoreError as failure:
            failures.append(str(failure))
            return True
    wait_until(ended, WAIT_S, what="the response to end")
    assert len(failures) == 1, "the failed response was reported as done"
    assert failures[0].startswith("PID Advisor: calculation was incomplete - no result produced. ")
    assert "check pid/rate, the dut/ parameters and the gains." in failures[0]
    assert advisor.getInt("response") == 0
