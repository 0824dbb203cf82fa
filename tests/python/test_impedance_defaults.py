"""The impedance module on a simulated PellIA started with nothing but its
device: an open compensation step completes, a step over the module's
default frequencies runs through, the impedance samples come at the unit's
rate, and the mode documentation lists every mode the module acts on."""
import numpy
import pytest

from conftest import SimServer
from conftest import wait_until

DEV = "dev3100"
STEP_TIMEOUT_S = 120.0
DUT_SHORT, DUT_OPEN = 1, 2
MODES = {0: "none", 1: "short", 2: "open", 3: "short_open", 4: "load", 5: "short_load", 6: "open_load",
         7: "short_open_load", 8: "load_load_load", 16: "internal"}


@pytest.fixture(scope="module")
def default_pellia():
    s = SimServer("--device", f"PellIA:{DEV}", "--speed", "50")
    yield s
    s.stop()


@pytest.fixture
def impedance(core, default_pellia, tmp_path):
    daq = core.qxDAQServer("127.0.0.1", default_pellia.port, 6)
    module = daq.impedanceModule()
    module.set("device", DEV)
    module.set("path", str(tmp_path))
    yield daq, module
    module.clear()


def test_open_step_completes_with_the_server_defaults(impedance):
    daq, module = impedance
    module.set("mode", 2)  # open only
    module.set("freq/start", 1000.0)
    module.set("freq/stop", 100000.0)
    module.set("freq/samplecount", 5)
    module.execute()
    daq.setInt(f"/{DEV}/system/sim/dut/kind", DUT_OPEN)
    module.set("step", 1)
    module.set("calibrate", 1)
    wait_until(lambda: module.getInt("calibrate") == 0, STEP_TIMEOUT_S, what="the calibration to end")
    assert module.getInt("status") & 2, module.getString("message")
    assert "failed" not in module.getString("message").lower()


def test_short_step_runs_through_over_the_default_frequencies(impedance):
    # 80 Hz to 5 MHz: the low points take long time constants, and their
    # sample counts follow the unit's rate.
    daq, module = impedance
    assert module.getDouble("freq/start") == 80.0
    module.execute()
    daq.setInt(f"/{DEV}/system/sim/dut/kind", DUT_SHORT)
    module.set("step", 0)
    module.set("calibrate", 1)
    wait_until(lambda: module.getInt("calibrate") == 0, STEP_TIMEOUT_S, what="the calibration to end")
    assert module.getInt("status") & 1, module.getString("message")
    assert "failed" not in module.getString("message").lower()


def test_finish_during_a_step_ends_it_as_interrupted(core, tmp_path):
    # Over the real clock the default step takes minutes, far beyond the
    # time a finish waits for the module.
    server = SimServer("--device", f"PellIA:{DEV}")
    try:
        daq = core.qxDAQServer("127.0.0.1", server.port, 6)
        module = daq.impedanceModule()
        module.set("device", DEV)
        module.set("path", str(tmp_path))
        module.execute()
        module.set("step", 0)
        module.set("calibrate", 1)
        wait_until(lambda: module.getString("message").startswith("Started calibration step"), STEP_TIMEOUT_S,
                   what="the calibration step to start")
        module.finish()
        assert module.finished()
        assert module.getInt("calibrate") == 0
        assert module.getString("message").splitlines()[-1] == "Calibration interrupted."
        assert module.getInt("status") == 0
        module.clear()
    finally:
        server.stop()


@pytest.mark.parametrize("rate", [200.0, 1674.107, 7000.0])
def test_impedance_samples_come_at_the_units_rate(core, default_pellia, rate):
    daq = core.qxDAQServer("127.0.0.1", default_pellia.port, 6)
    daq.setInt(f"/{DEV}/imps/0/enable", 1)
    daq.setDouble(f"/{DEV}/imps/0/demod/rate", rate)
    daq.sync()
    path = f"/{DEV}/imps/0/sample"
    daq.subscribe(path)
    try:
        timestamps = []
        for _ in range(100):
            timestamps.extend(daq.poll(0.05, 20, 0, True).get(path, {}).get("timestamp", []))
            if len(timestamps) > 400:
                break
    finally:
        daq.unsubscribe(path)
    steps = numpy.diff(numpy.asarray(timestamps[100:], dtype=float))  # past the rate change
    clockbase = 1.0 / daq.getDouble(f"/{DEV}/system/properties/timebase")
    assert len(steps) > 100
    assert numpy.median(steps) == pytest.approx(clockbase / rate, rel=1e-3)


def test_calibrate_before_execute_is_refused_with_a_message(impedance):
    _, module = impedance
    module.set("calibrate", 1)
    wait_until(lambda: module.getInt("calibrate") == 0, STEP_TIMEOUT_S, what="the calibration to end")
    assert module.getString("message") == "Calibration failed. The module is not running: call execute() first."
    assert module.getInt("status") == 0


def test_mode_documentation_lists_every_mode(impedance, capsys):
    _, module = impedance
    module.help("mode")
    text = capsys.readouterr().out
    listed = [line.split("=")[0].strip() for line in text.splitlines() if " = \"" in line]
    assert listed == [str(v) for v in MODES], text
    for value, keyword in MODES.items():
        assert f'{value} = "{keyword}": ' in text, text
