"""Sweeps over the simulated resonator (100 kHz, Q 50) from Python."""
import re

import pytest

from conftest import SimServer
from conftest import wait_until
from sweep_analysis import SWEEP_TIMEOUT_S, resonance, wait_finished

DEV = "dev2345"
SAMPLE = f"/{DEV}/demods/0/sample"


@pytest.fixture(scope="module")
def fast_server():
    # The device clock runs 20 times faster than the wall clock.
    s = SimServer("--speed", "20", "--device", f"VarnLI:{DEV}")
    yield s
    s.stop()


def resonator_sweeper(core, port, daq=None):
    """A sweeper over the resonator's 90 to 110 kHz, recording demodulator 0
    (on a session of its own unless `daq` is given)."""
    daq = daq or core.qxDAQServer("127.0.0.1", port, 6)
    daq.setInt(f"/{DEV}/demods/0/enable", 1)
    daq.setDouble(f"/{DEV}/demods/0/rate", 2000)
    sw = daq.sweep()
    for path, value in [("device", DEV), ("start", 90e3), ("stop", 110e3), ("samplecount", 21),
                        ("averaging/tc", 0.0), ("averaging/time", 0.0), ("averaging/sample", 3),
                        ("bandwidthcontrol", 1), ("bandwidth", 200.0), ("settling/inaccuracy", 0.001)]:
        sw.set(path, value)
    sw.subscribe(SAMPLE)
    return sw


@pytest.fixture
def sweeper(core, fast_server):
    sw = resonator_sweeper(core, fast_server.port)
    yield sw
    sw.clear()


def waves(sw):
    return [w for chunk in sw.read(True)[SAMPLE] for w in chunk]


@pytest.mark.parametrize("bandwidthcontrol", [0, 1, 2])
@pytest.mark.parametrize("scan", [0, 1, 2, 3])
def test_sweep_finds_the_resonance(sweeper, bandwidthcontrol, scan):
    sweeper.set("bandwidthcontrol", bandwidthcontrol)
    sweeper.set("scan", scan)
    sweeper.execute()
    wait_finished(sweeper)
    assert sweeper.progress()[0] == pytest.approx(1.0)
    wave = waves(sweeper)[-1]
    assert len(wave["grid"]) == (42 if scan == 2 else 21)
    f0, q = resonance(wave, 21)
    assert f0 == pytest.approx(100e3, abs=1e3)
    assert q == pytest.approx(50.0, abs=5.0)


def test_loops_deliver_one_wave_each_and_a_read_during_the_sweep_works(sweeper):
    sweeper.set("loopcount", 3)
    sweeper.execute()
    during = sweeper.read(True)  # may hold partial results; must not disturb the sweep
    assert isinstance(during, dict)
    wait_finished(sweeper)
    all_waves = waves(sweeper)
    assert len(all_waves) >= 1
    f0, q = resonance(all_waves[-1], 21)
    assert f0 == pytest.approx(100e3, abs=1e3)


def test_a_save_after_the_results_were_read_out_says_there_is_nothing_to_save(sweeper, core):
    sweeper.set("samplecount", 5)
    sweeper.execute()
    wait_finished(sweeper)
    assert waves(sweeper)  # the read hands the results over
    sweeper.save("handedover")
    with pytest.raises(core.errors.CoreError,
                       match=r"^No results to save\. The results were already read by read\(\); set save/saveonread"):
        wait_until(lambda: sweeper.getInt("save/save") == 0, SWEEP_TIMEOUT_S, what="the save to end")
        sweeper.progress()


def test_a_sweep_whose_server_dies_ends_with_the_failure(core):
    server = SimServer("--speed", "20", "--device", f"VarnLI:{DEV}")
    try:
        sw = resonator_sweeper(core, server.port)
        # Each point averages 10 s of device time (half a second here): the
        # sweep cannot end in whatever pause a loaded machine puts between its
        # start and the kill.
        sw.set([("samplecount", 100), ("averaging/time", 10.0)])
        sw.execute()
        wait_until(lambda: sw.progress()[0] > 0, SWEEP_TIMEOUT_S, what="the sweep to start")
        server.process.kill()
        server.process.wait()
        failures = []

        def ended():
            try:
                return sw.finished()
            except core.errors.CoreError as failure:
                failures.append(failure)
                return False

        wait_until(ended, 30.0, what="the sweep to end after the lost connection")
        if not failures:
            # The failure reached the session just after finished() looked for
            # it: the module counts as finished and the next call raises it.
            with pytest.raises(core.errors.CoreError) as raised:
                sw.progress()
            failures.append(raised.value)
        assert len(failures) == 1
        # execute() starts the ended worker again; its run fails at once on
        # the lost connection and says so (the failure itself was raised once).
        lost = f"{re.escape(str(failures[0]))}|^Not connected to the data server at .*: the connection was lost"
        with pytest.raises(core.errors.CoreError, match=lost):
            sw.execute()
        assert sw.finished()
        sw.clear()
    finally:
        server.stop()


@pytest.mark.parametrize("device_first", [False, True], ids=["before_device", "after_device"])
@pytest.mark.parametrize("path", ["strat", "sweep/strat"])
def test_a_misspelt_parameter_is_named_with_the_closest_one(core, fast_server, path, device_first):
    daq = core.qxDAQServer("127.0.0.1", fast_server.port, 6)
    sw = daq.sweep()
    try:
        if device_first:
            sw.set("device", DEV)
        with pytest.raises(core.errors.CoreError) as raised:
            sw.set(path, 95e3)
        assert str(raised.value) == f"Path {path} not found. The closest parameter is start."
        if not device_first:
            # A known parameter still waits for the device.
            with pytest.raises(core.errors.CoreError, match="^Device has not been set"):
                sw.set("start", 95e3)
    finally:
        sw.clear()
