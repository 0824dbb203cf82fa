"""Long form, not in CI (scripts/module-matrix --stall runs it): an impedance
compensation step whose sweep stops getting samples halfway fails, over the
real clock, with a message saying how long the sweep made no progress, after
the minute the module allows plus three times what the sweep still expected;
once the samples come back the step runs through."""
import re
import time

import pytest

from conftest import SimServer
from conftest import wait_until

DEV = "dev3100"
DUT_SHORT = 1
START_S = 60.0
# The module allows a minute plus three times the sweep's own estimate (a few
# seconds for these five points); the bound only ends a broken run.
STALL_LIMIT_S = 300.0
STALLED = re.compile(r"Calibration failed\. The calibration sweep made no progress for (\d+) s \(at (\d+)%\): "
                     r"the device's samples did not arrive or did not settle\.")


@pytest.fixture
def compensation(core, tmp_path):
    server = SimServer("--device", f"PellIA:{DEV}")
    daq = core.qxDAQServer("127.0.0.1", server.port, 6)
    module = daq.impedanceModule()
    for path, value in [("device", DEV), ("path", str(tmp_path)), ("mode", 1), ("freq/start", 10e3),
                        ("freq/stop", 100e3), ("freq/samplecount", 5)]:
        module.set(path, value)
    module.execute()
    daq.setInt(f"/{DEV}/system/sim/dut/kind", DUT_SHORT)
    yield daq, module
    module.clear()
    del module, daq
    server.stop()


def test_a_step_whose_samples_stop_fails_after_the_stall_bound_and_runs_once_they_are_back(compensation):
    daq, module = compensation
    module.set("step", 0)
    module.set("calibrate", 1)
    wait_until(lambda: module.progress()[0] > 0, START_S, what="the calibration to start")
    daq.setInt(f"/{DEV}/imps/0/enable", 0)  # the unit stops streaming
    stalled = time.monotonic()
    wait_until(lambda: module.getInt("calibrate") == 0, STALL_LIMIT_S, what="the stalled calibration to end")
    waited = time.monotonic() - stalled
    message = module.getString("message")
    print(f"\nfailed {waited:.1f} s after the samples stopped: {message.splitlines()[-1]}")
    found = STALLED.search(message)
    assert found, message
    assert 60 <= int(found.group(1)) <= waited + 1
    assert waited >= 60
    assert not module.getInt("status") & 1

    daq.setInt(f"/{DEV}/imps/0/enable", 1)
    module.set("calibrate", 1)
    again = time.monotonic()
    wait_until(lambda: module.getInt("calibrate") == 0, START_S, what="the calibration to end")
    print(f"ran through {time.monotonic() - again:.1f} s after the samples came back: "
          f"{module.getString('message').splitlines()[-1]}")
    assert module.getInt("status") & 1, module.getString("message")
