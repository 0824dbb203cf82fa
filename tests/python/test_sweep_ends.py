"""Every sweep ends or says why it cannot, and keeps no more passes than its
history length: sweeps from below 0 Hz, of a demodulator at a harmonic of
its oscillator, endless or repeated sweeps, and a table of both sweepers
over grid nodes and ranges of the simulated devices (negative, zero, beyond
the node's limits, harmonics, oscillator choices)."""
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


BRISK = "dev4567"


@pytest.fixture(scope="module")
def brisk():
    s = SimServer("--speed", "20", "--device", f"BriskLI:{BRISK}")
    yield s
    s.stop()


# Sweeper x grid node x range of the simulated device: (device, sweeper
# settings, device node settings). Every one ends within END_BOUND_S.
ENDING = {
    # The general sweeper, on a device without negative frequencies (0 to 600 MHz).
    "general-osc-negative": (DEV, [("start", -1.0), ("stop", 1e3)], []),
    "general-osc-negative-far": (DEV, [("start", -1e308), ("stop", 1e3)], []),
    "general-osc-zero": (DEV, [("start", 0.0), ("stop", 0.0)], []),
    "general-osc-beyond": (DEV, [("start", 1e308), ("stop", 1e308)], []),
    "general-osc-stop-beyond": (DEV, [("start", 1e3), ("stop", 1e308)], []),
    "general-osc-log-negative": (DEV, [("xmapping", 1), ("start", -5.0), ("stop", 1e3)], []),
    "general-harmonic-2": (DEV, [("start", 1e4), ("stop", 2e4)], [("demods/0/harmonic", 2)]),
    "general-harmonic-1023": (DEV, [("start", 1e5), ("stop", 1e6)], [("demods/0/harmonic", 1023)]),
    "general-demod-on-other-osc": (DEV, [("start", 1e4), ("stop", 2e4)], [("demods/0/oscselect", 1)]),
    "general-grid-osc1-demod-osc0": (DEV, [("gridnode", "oscs/1/freq"), ("start", 1e4), ("stop", 2e4)], []),
    "general-grid-osc1-demod-osc1": (DEV, [("gridnode", "oscs/1/freq"), ("start", 1e4), ("stop", 2e4)],
                                     [("demods/0/oscselect", 1)]),
    "general-aux-beyond": (DEV, [("gridnode", "auxouts/0/offset"), ("start", -20.0), ("stop", 20.0)], []),
    "general-phase-beyond": (DEV, [("gridnode", "demods/0/phaseshift"), ("start", -360.0), ("stop", 360.0)], []),
    "general-amplitude-beyond": (DEV, [("gridnode", "sigouts/0/amplitude"), ("start", 0.0), ("stop", 2.0)], []),
    "general-timeconstant-beyond": (DEV, [("gridnode", "demods/0/timeconstant"), ("start", 0.0), ("stop", 1e9)], []),
    # The Brisk sweeper, on an RF device whose oscillators take -1 to 1 GHz.
    "brisk-osc-negative": (BRISK, [("start", -1e6), ("stop", 1e6)], [("sigins/0/rfpath", 0)]),
    "brisk-osc-zero": (BRISK, [("start", 0.0), ("stop", 0.0)], [("sigins/0/rfpath", 0)]),
    "brisk-osc-beyond": (BRISK, [("start", -2e9), ("stop", 2e9)], [("sigins/0/rfpath", 0)]),
    "brisk-osc-beyond-far": (BRISK, [("start", 1e308), ("stop", 1e308)], [("sigins/0/rfpath", 0)]),
    "brisk-harmonic-2": (BRISK, [("start", 1e4), ("stop", 2e4)], [("demods/0/harmonic", 2)]),
    "brisk-demod-on-other-osc": (BRISK, [("start", 1e4), ("stop", 2e4)], [("demods/0/oscselect", 1)]),
    "brisk-rf-path": (BRISK, [("start", 1e4), ("stop", 2e4)], [("sigins/0/rfpath", 1)]),
    "brisk-centre": (BRISK, [("gridnode", "synthesizers/0/centerfreq"), ("start", 1e9), ("stop", 2e9)], []),
    "brisk-centre-beyond": (BRISK, [("gridnode", "synthesizers/0/centerfreq"), ("start", 1e9), ("stop", 1e10)], []),
    "brisk-aux-beyond": (BRISK, [("gridnode", "auxouts/0/offset"), ("start", -20.0), ("stop", 20.0)], []),
}

# Device nodes the cases change, with the values every other case expects.
RESTORED = [("demods/0/harmonic", 1), ("demods/0/oscselect", 0), ("sigins/0/rfpath", 1)]


def sweep_case(core, server, device, settings, nodes):
    daq = core.qxDAQServer("127.0.0.1", server.port, 6)
    for path, value in [("demods/0/enable", 1), ("demods/0/rate", 2000.0)] + nodes:
        (daq.setInt if isinstance(value, int) else daq.setDouble)(f"/{device}/{path}", value)
    sw = daq.sweep()
    sw.set([("device", device), ("samplecount", 4), ("averaging/tc", 0.0), ("averaging/time", 0.0),
            ("averaging/sample", 2), ("bandwidthcontrol", 1), ("bandwidth", 200.0),
            ("settling/inaccuracy", 0.01)] + settings)
    sw.subscribe(f"/{device}/demods/0/sample")
    return daq, sw


@pytest.mark.parametrize("case", sorted(ENDING))
def test_every_sweep_ends(core, varn, brisk, case):
    device, settings, nodes = ENDING[case]
    daq, sw = sweep_case(core, varn if device == DEV else brisk, device, settings, nodes)
    try:
        sw.execute()
        wait_finished(sw, END_BOUND_S)
        wave = sw.read(True)[f"/{device}/demods/0/sample"][-1][0]
        assert len(wave["grid"]) == 4
    finally:
        sw.clear()
        for path, value in RESTORED:
            if any(path == p for p, _ in nodes):
                daq.setInt(f"/{device}/{path}", value)


# A sweep that cannot run is refused by execute, with the reason.
def test_a_sweep_of_a_node_the_device_lacks_is_refused_at_execute(core, varn):
    daq, sw = sweep_case(core, varn, DEV, [("gridnode", "oscs/9/freq"), ("start", 1e4), ("stop", 2e4)], [])
    try:
        with pytest.raises(core.errors.CoreError, match=rf"Path '/{DEV}/oscs/9/freq'"):
            sw.execute()
        assert sw.finished()
    finally:
        sw.clear()
