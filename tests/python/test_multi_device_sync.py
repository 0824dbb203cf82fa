"""The multiDeviceSync module from Python against a simulated server holding
two Tolm lock-ins whose clocks start apart."""
import time

import pytest

from conftest import SimServer

WAIT_S = 30.0
DEVICES = "dev1201,dev1202"


@pytest.fixture(scope="module")
def tolm_server():
    s = SimServer("--device", "TolmLI:dev1201", "--device", "TolmLI:dev1202", "--sync-spread", "0.7")
    yield s
    s.stop()


def wait_for(condition, what):
    deadline = time.monotonic() + WAIT_S
    while not condition():
        assert time.monotonic() < deadline, what


def test_synchronises_reports_and_gives_the_group_back(core, tolm_server):
    daq = core.qxDAQServer("127.0.0.1", tolm_server.port, 6)
    mds = daq.multiDeviceSyncModule()
    mds.set("devices", DEVICES)
    mds.set("group", 2)
    mds.execute()
    mds.set("start", 1)
    wait_for(lambda: mds.getInt("status") == 2, "no successful synchronisation")
    assert mds.getString("message") == "Sync Done. Monitoring..."
    assert daq.getInt("/qx/mds/groups/2/locked") == 1
    assert daq.getString("/qx/mds/groups/2/devices") == DEVICES
    times = [daq.getInt(f"/{d}/status/time") for d in DEVICES.split(",")]
    assert abs(times[0] - times[1]) < 0.1 * 210e6  # apart by 0.7 s before

    mds.set("start", 0)
    wait_for(lambda: daq.getInt("/qx/mds/groups/2/locked") == 0, "the group was not given back")
    assert mds.getInt("status") == 0
    assert mds.getString("message") == ""
    with pytest.raises(core.errors.CoreError):
        mds.set("status", 1)
    mds.clear()


def test_too_few_devices_ends_in_error(core, tolm_server):
    daq = core.qxDAQServer("127.0.0.1", tolm_server.port, 6)
    mds = daq.multiDeviceSyncModule()
    mds.set("devices", "dev1201")
    mds.set("group", 3)
    mds.execute()
    mds.set("start", 1)
    wait_for(lambda: mds.getInt("status") == -1, "no error")
    wait_for(lambda: mds.getInt("start") == 0, "start not cleared")
    assert mds.getString("message") == "Error: Too few devices detected!"
    mds.clear()
