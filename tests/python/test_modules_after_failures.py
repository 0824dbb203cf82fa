"""Modules against the simulated server as their own process: a sweep over
devices whose clocks differ finishes, and the sync module's status shows
that its devices are gone."""
import numpy
import pytest

from conftest import SimServer, device_args, wait_until
from sweep_analysis import wait_finished

# Bounds only, so that a broken case fails instead of hanging.
FINISH_S = 30.0


def two_device_sweeper(daq, devices, samplecount=4):
    for d in devices:
        daq.setInt(f"/{d}/demods/0/enable", 1)
        daq.setDouble(f"/{d}/demods/0/rate", 1000)
    sw = daq.sweep()
    for path, value in [("device", devices[0]), ("gridnode", "oscs/0/freq"), ("start", 95e3), ("stop", 105e3),
                        ("samplecount", samplecount)]:
        sw.set(path, value)
    for d in devices:
        sw.subscribe(f"/{d}/demods/0/sample")
    return sw


# Each pair's clocks: VarnLI 1.8 GHz, PellLI 60 MHz, TolmLI 210 MHz.
@pytest.mark.parametrize("first, second", [
    ("VarnLI:dev2345", "PellLI:dev3456"),
    ("PellLI:dev3456", "VarnLI:dev2345"),
    ("TolmLI:dev1201", "PellLI:dev3456"),
    ("VarnLI:dev2345", "VarnLI:dev2346"),
])
def test_a_sweep_over_devices_of_different_clocks_finishes(core, first, second):
    server = SimServer("--device", first, "--device", second)
    try:
        daq = core.qxDAQServer("127.0.0.1", server.port, 6)
        devices = [first.split(":")[1], second.split(":")[1]]
        sw = two_device_sweeper(daq, devices)
        sw.execute()
        wait_finished(sw, FINISH_S)
        assert sw.progress()[0] == pytest.approx(1.0)
        results = sw.read(True)
        grid = numpy.linspace(95e3, 105e3, 4)
        for d in devices:
            # Subscribing the second device rewrites the device list: the
            # first one's subscription must survive that.
            assert f"/{d}/demods/0/sample" in results, f"no wave of {d}"
            wave = results[f"/{d}/demods/0/sample"][-1][0]
            assert numpy.asarray(wave["grid"]) == pytest.approx(grid), d
            assert not numpy.isnan(numpy.asarray(wave["r"])).any(), d
        sw.clear()
    finally:
        server.stop()


@pytest.mark.parametrize("family, devices", [
    ("TolmLI", "dev1201,dev1202"),
    ("VarnLI", "dev2301,dev2302"),
])
def test_the_sync_status_says_error_once_the_server_is_gone(core, family, devices):
    server = SimServer(*device_args(family, devices))
    try:
        daq = core.qxDAQServer("127.0.0.1", server.port, 6)
        mds = daq.multiDeviceSyncModule()
        mds.set("devices", devices)
        mds.set("group", 2)
        mds.execute()
        mds.set("start", 1)
        wait_until(lambda: mds.getInt("status") in (2, -1), FINISH_S, what="the procedure to end")
        assert mds.getInt("status") == 2, mds.getString("message")
        server.stop()

        def status():
            try:
                return mds.getInt("status")
            except core.errors.CoreError:
                return None  # the failure that ended the work, raised once
        wait_until(lambda: status() == -1, FINISH_S, what="the status to leave success")
        message = mds.getString("message")
        assert message.startswith("Error: ") and message != "Error: "
        mds.clear()
    finally:
        server.stop()
