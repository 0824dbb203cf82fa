"""Sweeps of a simulated Brisk lock-in from Python: its resonator (100 kHz,
Q 50) on the baseband path, and an RF resonator swept over the multiband grid."""
import numpy as np
import pytest

from conftest import SimServer, wait_until
from sweep_analysis import SWEEP_TIMEOUT_S, resonance, wait_finished

DEV = "dev4567"
SAMPLE = f"/{DEV}/demods/0/sample"


@pytest.fixture(scope="module")
def brisk_server():
    # The device clock runs 20 times faster than the wall clock.
    s = SimServer("--speed", "20", "--device", f"BriskLI:{DEV}")
    yield s
    s.stop()


def make_sweeper(core, port, settings):
    daq = core.qxDAQServer("127.0.0.1", port, 6)
    daq.setInt(f"/{DEV}/demods/0/enable", 1)
    daq.setDouble(f"/{DEV}/demods/0/rate", 2000)
    sw = daq.sweep()
    for path, value in [("device", DEV), ("averaging/tc", 0.0), ("averaging/time", 0.0), ("averaging/sample", 3),
                        ("bandwidthcontrol", 1), ("bandwidth", 200.0), ("settling/inaccuracy", 0.001)] + settings:
        sw.set(path, value)
    sw.subscribe(SAMPLE)
    return daq, sw


@pytest.fixture
def sweeper(core, brisk_server):
    daq, sw = make_sweeper(core, brisk_server.port, [("start", 90e3), ("stop", 110e3), ("samplecount", 21)])
    # The input takes the baseband path: the demodulators see the oscillator alone.
    daq.setInt(f"/{DEV}/sigins/0/rfpath", 0)
    yield sw
    sw.clear()


def chunks(result):
    return result[SAMPLE]


@pytest.mark.parametrize("bandwidthcontrol", [0, 1, 2])
@pytest.mark.parametrize("scan", [0, 1, 2, 3])
def test_sweep_finds_the_resonance(sweeper, bandwidthcontrol, scan):
    sweeper.set("bandwidthcontrol", bandwidthcontrol)
    sweeper.set("scan", scan)
    sweeper.execute()
    wait_finished(sweeper)
    assert sweeper.progress()[0] == pytest.approx(1.0)
    result = chunks(sweeper.read(True))
    assert len(result) == 1
    wave = result[0][0]
    grid = np.asarray(wave["grid"])
    assert len(grid) == (41 if scan == 2 else 21)
    if scan in (0, 1):
        # A binary scan writes each point at its sorted place.
        assert np.all(np.diff(grid) > 0)
    f0, q = resonance(wave, 21)
    assert f0 == pytest.approx(100e3, abs=1e3)
    assert q == pytest.approx(50.0, abs=5.0)


def test_loops_deliver_one_chunk_per_pass(sweeper):
    sweeper.set("loopcount", 3)
    sweeper.execute()
    wait_finished(sweeper)
    result = chunks(sweeper.read(True))
    assert len(result) == 3
    for chunk in result:
        f0, _ = resonance(chunk[0], 21)
        assert f0 == pytest.approx(100e3, abs=1e3)


@pytest.mark.parametrize("setting, minimum", [(("averaging/sample", 200), 200), (("averaging/time", 0.05), 100)])
def test_averaging_gathers_enough_samples_per_point(sweeper, setting, minimum):
    # At 2000 samples/s, 0.05 s of averaging takes at least 100 samples.
    sweeper.set(*setting)
    sweeper.execute()
    wait_finished(sweeper)
    wave = chunks(sweeper.read(True))[0][0]
    assert np.all(np.asarray(wave["count"]) >= minimum)
    f0, q = resonance(wave, 21)
    assert f0 == pytest.approx(100e3, abs=1e3)
    assert q == pytest.approx(50.0, abs=5.0)


def test_a_read_during_the_sweep_hands_over_the_points_so_far(sweeper):
    # Each point averages 6 device seconds (0.3 s of the wall clock): the
    # rest of the pass outlasts any pause of this process before its read,
    # beyond the 20 device seconds the server may catch up at once.
    sweeper.set("averaging/time", 6.0)
    sweeper.execute()
    wait_until(lambda: sweeper.progress()[0] >= 0.3, SWEEP_TIMEOUT_S, what="a third of the sweep")
    partial = chunks(sweeper.read(True))[0][0]
    measured = int(np.count_nonzero(np.asarray(partial["count"]) > 0))
    assert 6 <= measured < 21
    wait_finished(sweeper)
    # The pass went on in a copy of its chunk: the next read holds it whole.
    whole = chunks(sweeper.read(True))[0][0]
    assert np.all(np.asarray(whole["count"]) > 0)
    np.testing.assert_array_equal(np.asarray(whole["r"])[:measured], np.asarray(partial["r"])[:measured])


def test_an_rf_resonance_is_found_over_the_multiband_grid(core):
    server = SimServer("--speed", "20", "--device", f"BriskLI:{DEV}", "--resonator", "3e9:100")
    try:
        _, sw = make_sweeper(core, server.port, [("gridnode", f"/{DEV}/multiband/sigins0/oscs0"), ("start", 2.9e9),
                                                 ("stop", 3.1e9), ("samplecount", 41)])
        sw.execute()
        wait_finished(sw)
        wave = chunks(sw.read(True))[0][0]
        offsets = np.asarray(wave["grid"]) - np.asarray(wave["centerfrequency"])
        # Three bands, each centre 100 to 200 MHz below its points.
        assert sorted(set(wave["centerfrequency"])) == [2.7e9, 2.8e9, 2.9e9]
        assert np.all((offsets > 1e8) & (offsets <= 2e8))
        f0, q = resonance(wave, 41)
        assert f0 == pytest.approx(3e9, abs=5e6)
        assert q == pytest.approx(100.0, abs=15.0)
        sw.clear()
    finally:
        server.stop()


def test_a_sweep_of_a_disabled_demodulator_says_what_it_waits_for(core, brisk_server, capfd):
    daq, sw = make_sweeper(core, brisk_server.port, [("start", 90e3), ("stop", 110e3), ("samplecount", 3)])
    try:
        daq.setInt(f"/{DEV}/demods/1/enable", 0)
        sw.unsubscribe("*")
        sw.subscribe(f"/{DEV}/demods/1/sample")
        sw.execute()
        seen = []

        def said():
            seen.append(capfd.readouterr().err)
            return "Sweeper: no point completed" in "".join(seen)
        # Said after ten quiet seconds beyond the points' own time.
        wait_until(said, SWEEP_TIMEOUT_S, step=0.2, what="the sweep to say what it waits for")
        err = "".join(seen)
        assert f"/{DEV}/demods/1/sample" in err and "enable" in err and "server answering" in err
        assert err.count("Sweeper: no point completed") == 1
        assert not sw.finished()
    finally:
        sw.clear()
