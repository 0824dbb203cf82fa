"""The multiDeviceSync module from Python against simulated servers: two Tolm
lock-ins whose clocks start apart, and Varn and Corvan pairs on the real clock."""
import os
import threading
import time

import pytest

from conftest import SimServer, device_args, wait_until

WAIT_S = 30.0
DEVICES = "dev1201,dev1202"
# Two reads of the first device's clock this close date a read of the
# second's between them; a busy machine may pause between any two calls.
BRACKET_S = 0.01
BRACKET_ATTEMPTS = 100


def clock_offset_s(daq, devices):
    """Seconds by which the second device's clock is ahead of the first's,
    read between two reads of the first's that lie within BRACKET_S."""
    first, second = (f"/{d}/status/time" for d in devices.split(","))
    timebase = daq.getDouble(f"/{devices.split(',')[0]}/system/properties/timebase")
    for _ in range(BRACKET_ATTEMPTS):
        before, other, after = daq.getInt(first), daq.getInt(second), daq.getInt(first)
        if (after - before) * timebase <= BRACKET_S:
            return (other - (before + after) / 2) * timebase
    pytest.fail(f"no two reads of {first} within {BRACKET_S} s in {BRACKET_ATTEMPTS} tries")


@pytest.fixture(scope="module")
def tolm_server():
    s = SimServer("--device", "TolmLI:dev1201", "--device", "TolmLI:dev1202", "--sync-spread", "0.7")
    yield s
    s.stop()


def test_synchronises_reports_and_gives_the_group_back(core, tolm_server):
    daq = core.qxDAQServer("127.0.0.1", tolm_server.port, 6)
    mds = daq.multiDeviceSyncModule()
    mds.set("devices", DEVICES)
    mds.set("group", 2)
    mds.execute()
    mds.set("start", 1)
    wait_until(lambda: mds.getInt("status") == 2, WAIT_S, what="a successful synchronisation")
    assert mds.getString("message") == "Sync Done. Monitoring..."
    assert daq.getInt("/qx/mds/groups/2/locked") == 1
    assert daq.getString("/qx/mds/groups/2/devices") == DEVICES
    assert abs(clock_offset_s(daq, DEVICES)) < 0.1  # apart by 0.7 s before

    mds.set("start", 0)
    wait_until(lambda: daq.getInt("/qx/mds/groups/2/locked") == 0, WAIT_S, what="the group to be given back")
    assert mds.getInt("status") == 0
    assert mds.getString("message") == ""
    with pytest.raises(core.errors.CoreError):
        mds.set("status", 1)
    mds.clear()


@pytest.mark.parametrize("devices, message", [
    ("dev1201", "Error: Too few devices detected!"),
    # A device cannot be brought into step with itself: no synchronisation to report.
    ("dev1201,dev1201", "Error: Device dev1201 is listed more than once!"),
    ("dev1201,dev1202,DEV1201", "Error: Device DEV1201 is listed more than once!"),
], ids=["one_device", "one_device_twice", "one_device_twice_in_other_case"])
def test_a_device_list_that_cannot_be_synchronised_ends_in_error(core, tolm_server, devices, message):
    daq = core.qxDAQServer("127.0.0.1", tolm_server.port, 6)
    mds = daq.multiDeviceSyncModule()
    mds.set("devices", devices)
    mds.set("group", 3)
    mds.execute()
    mds.set("start", 1)
    wait_until(lambda: mds.getInt("status") == -1, WAIT_S, what="the error status")
    wait_until(lambda: mds.getInt("start") == 0, WAIT_S, what="start to be cleared")
    assert mds.getString("message") == message
    assert daq.getInt("/qx/mds/groups/3/locked") == 0  # nothing was claimed
    mds.clear()


def worker_cpu_seconds():
    """CPU time of every thread of this process but the main one (the test's
    own polling): the module's worker and the session threads."""
    main = threading.main_thread().native_id
    total = 0
    for task in os.listdir("/proc/self/task"):
        if int(task) == main:
            continue
        try:
            with open(f"/proc/self/task/{task}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (FileNotFoundError, ProcessLookupError):  # a thread that just ended
            continue
        total += int(fields[11]) + int(fields[12])  # utime, stime
    return total / os.sysconf("SC_CLK_TCK")


@pytest.mark.parametrize("family, devices", [
    ("VarnLI", "dev2301,dev2302"),
    ("Corvan8", "dev8001,dev8002"),
    ("PellLI", "dev3101,dev3102"),
])
def test_pair_synchronises_in_real_time_with_the_worker_mostly_asleep(core, family, devices):
    # The module's own clock: its pauses (e.g. the 500 ms waits for a
    # trigger) really pass, and the devices answer in server time.
    server = SimServer(*device_args(family, devices), "--sync-spread", "0.7")
    try:
        daq = core.qxDAQServer("127.0.0.1", server.port, 6)
        mds = daq.multiDeviceSyncModule()
        mds.set("devices", devices)
        mds.set("group", 4)
        mds.execute()
        cpu_before, wall_before = worker_cpu_seconds(), time.monotonic()
        mds.set("start", 1)
        wait_until(lambda: mds.getInt("status") in (2, -1), WAIT_S, what="the procedure to end")
        cpu, wall = worker_cpu_seconds() - cpu_before, time.monotonic() - wall_before
        assert mds.getInt("status") == 2, mds.getString("message")
        assert abs(clock_offset_s(daq, devices)) < 0.1  # apart by 0.7 s before
        # Waiting out its pauses, the worker sleeps: a busy wait would take
        # about as much CPU as time passed.
        assert cpu < 0.25 * wall, f"{cpu:.2f} s CPU in {wall:.2f} s"
        mds.set("start", 0)
        wait_until(lambda: daq.getInt("/qx/mds/groups/4/locked") == 0, WAIT_S, what="the group to be given back")
        mds.clear()
    finally:
        server.stop()


NO_GROUP = ("The synchronization group has not been set. The parameter 'group' must be set to a group number "
            "(0 or more) in order for the multi-device sync module to work.")


# A parameter left unset ends the run with status -1 and a message naming it;
# a failure of the module's worker is also raised by the module's next call.
@pytest.mark.parametrize("settings, message, raised", [
    ({"devices": DEVICES}, "Error: " + NO_GROUP, NO_GROUP),
    ({"devices": DEVICES, "group": -1}, "Error: " + NO_GROUP, NO_GROUP),
    ({"group": 5}, "Error: Too few devices detected!", None),
], ids=["group_never_set", "group_minus_one", "devices_never_set"])
def test_a_missing_parameter_is_named(core, tolm_server, settings, message, raised):
    daq = core.qxDAQServer("127.0.0.1", tolm_server.port, 6)
    mds = daq.multiDeviceSyncModule()
    for path, value in settings.items():
        mds.set(path, value)
    mds.execute()
    errors = []

    def ended():
        try:
            mds.set("start", 1)
            return mds.getInt("status") == -1 and mds.getString("message") == message
        except core.errors.CoreError as error:
            errors.append(str(error))
            return False
    wait_until(ended, WAIT_S, what="the error status with the message")
    assert errors == ([raised] if raised else [])
    mds.clear()
