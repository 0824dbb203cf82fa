"""Every sweep ends or says why it cannot, and keeps no more passes than its
history length: sweeps from below 0 Hz, of a demodulator at a harmonic of
its oscillator, and endless or repeated sweeps, on the simulated devices."""
import pytest

from conftest import SimServer, wait_until
from sweep_analysis import wait_finished

DEV = "dev2345"
SAMPLE = f"/{DEV}/demods/0/sample"
# A sweep of a few points takes well under a second here; the bound only
# turns a sweep that never ends into a failure.
END_BOUND_S = 30.0


@pytest.fixture(scope="module")
def varn():
    s = SimServer("--speed", "20", "--device", f"VarnLI:{DEV}")
    yield s
    s.stop()


def few_points(core, port, settings, demod=0):
    """A sweeper of a few points over demodulator `demod` (enabled at 2 kSa/s)."""
    daq = core.qxDAQServer("127.0.0.1", port, 6)
    daq.setInt(f"/{DEV}/demods/{demod}/enable", 1)
    daq.setDouble(f"/{DEV}/demods/{demod}/rate", 2000)
    sw = daq.sweep()
    sw.set([("device", DEV), ("samplecount", 4), ("averaging/tc", 0.0), ("averaging/time", 0.0),
            ("averaging/sample", 2), ("bandwidthcontrol", 1), ("bandwidth", 200.0),
            ("settling/inaccuracy", 0.01)] + settings)
    sw.subscribe(f"/{DEV}/demods/{demod}/sample")
    return daq, sw


def test_a_sweep_from_below_0_hz_ends(core, varn):
    daq, sw = few_points(core, varn.port, [("start", -1.0), ("stop", 1000.0), ("samplecount", 5)])
    try:
        sw.execute()
        wait_finished(sw, END_BOUND_S)
        wave = sw.read(True)[SAMPLE][-1][0]
        # The device takes no negative frequency: the sweep starts at its lowest.
        assert daq.getInt(f"/{DEV}/system/properties/negativefreq") == 0
        assert len(wave["grid"]) == 5 and min(wave["grid"]) >= 0.0
    finally:
        sw.clear()


@pytest.mark.parametrize("harmonic", [1, 2, 5])
def test_a_sweep_of_a_demodulator_at_a_harmonic_ends_and_records_its_frequency(core, varn, harmonic):
    daq, sw = few_points(core, varn.port, [("start", 10e3), ("stop", 20e3)])
    try:
        daq.setInt(f"/{DEV}/demods/0/harmonic", harmonic)
        sw.execute()
        wait_finished(sw, END_BOUND_S)
        wave = sw.read(True)[SAMPLE][-1][0]
        # The demodulator works at the harmonic of the swept oscillator.
        assert list(wave["frequency"]) == pytest.approx([harmonic * g for g in wave["grid"]], rel=1e-12)
    finally:
        daq.setInt(f"/{DEV}/demods/0/harmonic", 1)
        sw.clear()


def passes(result):
    return len(result[SAMPLE])


# A history length of 0 still hands over the newest pass, which no reader had.
@pytest.mark.parametrize("loopcount, historylength, kept", [(5, 2, 2), (3, 0, 1), (2, 5, 2)])
def test_repeated_sweeps_keep_at_most_historylength_passes(core, varn, loopcount, historylength, kept):
    daq, sw = few_points(core, varn.port, [("start", 10e3), ("stop", 20e3), ("samplecount", 3),
                                           ("loopcount", loopcount), ("historylength", historylength)])
    try:
        sw.execute()
        wait_finished(sw, END_BOUND_S)
        result = sw.read(True)
        assert passes(result) == kept
        assert all(len(chunk[0]["grid"]) == 3 for chunk in result[SAMPLE])
    finally:
        sw.clear()


def test_an_endless_sweep_keeps_at_most_historylength_passes(core, varn):
    # Points of a tenth of a second (device time): a pass lasts long enough
    # for every one to be seen in the progress.
    daq, sw = few_points(core, varn.port, [("start", 10e3), ("stop", 20e3), ("samplecount", 3),
                                           ("averaging/time", 2.0), ("endless", 1), ("historylength", 1)])
    try:
        sw.execute()
        seen = {"last": 0.0, "restarts": 0}

        def restarted_three_times():
            p = sw.progress()[0]
            if p < seen["last"]:
                seen["restarts"] += 1
            seen["last"] = p
            return seen["restarts"] >= 3

        wait_until(restarted_three_times, END_BOUND_S, step=0.005, what="three passes of the endless sweep")
        sw.finish()
        # At most one finished pass and the one that was running.
        assert 1 <= passes(sw.read(True)) <= 2
    finally:
        sw.clear()
