"""The PID advisor, for a PID and for a PLL, against a simulated Tolm started
as a program whose command line gives the device the PID and PLL options."""
import pytest

from conftest import SimServer, wait_until

DEV = "dev1201"
WAIT_S = 60.0


@pytest.fixture(scope="module")
def tolm():
    s = SimServer("--device", f"TolmLI:{DEV}:PID,PLL")
    yield s
    s.stop()


@pytest.fixture
def tolm_daq(core, tolm):
    d = core.qxDAQServer("127.0.0.1", tolm.port, 6)
    yield d
    del d


def test_the_device_has_the_options_of_its_command_line(tolm_daq):
    assert tolm_daq.getString(f"/{DEV}/features/devtype") == "TolmLI"
    assert tolm_daq.getString(f"/{DEV}/features/options").split() == ["MF", "PID", "PLL"]


@pytest.mark.parametrize("kind,branch", [("PID", "pids"), ("PLL", "plls")])
def test_advice_is_calculated_and_written_to_the_tolm(tolm_daq, kind, branch):
    advisor = tolm_daq.pidAdvisor()
    try:
        advisor.set([("device", DEV), ("index", 1), ("pid/type", kind), ("dut/source", 1),
                     ("pid/targetbw", 1000.0)])
        advisor.execute()
        advisor.set("calculate", 1)
        wait_until(lambda: advisor.getInt("calculate") == 0, WAIT_S, what="the advice")
        bode = advisor.read()["bode"][0]
        assert len(bode["grid"]) == len(bode["x"]) > 0
        p, i = advisor.getDouble("pid/p"), advisor.getDouble("pid/i")
        assert p != 0 or i != 0
        advisor.set("todevice", 1)
        wait_until(lambda: tolm_daq.getDouble(f"/{DEV}/{branch}/1/i") == i, WAIT_S, what="the advice on the device")
        assert tolm_daq.getDouble(f"/{DEV}/{branch}/1/p") == p
    finally:
        advisor.clear()
