"""The precompensation advisor against a simulated waveform generator (Corvan8)."""
import json
import math
import subprocess
import sys

import numpy as np
import pytest

from conftest import SimServer, wait_until

AWG = "dev8012"
FS = 2.4e9
# A bound only: the module answers within a pass, which a busy machine stretches.
WAIT_S = 30.0


@pytest.fixture(scope="module")
def awg_server():
    s = SimServer("--device", f"Corvan8:{AWG}")
    yield s
    s.stop()


@pytest.fixture
def awg_daq(core, awg_server):
    d = core.qxDAQServer("127.0.0.1", awg_server.port, 6)
    d.setDouble(f"/{AWG}/system/clocks/sampleclock/freq", FS)
    yield d
    del d


@pytest.fixture
def advisor(awg_daq):
    m = awg_daq.precompensationAdvisor()
    yield m
    m.clear()


def wave(module, name):
    return module.get(f"wave/output/{name}", True)[f"/wave/output/{name}"][0]


def barrier(module):
    """Returns after the module thread has finished the pass it was in."""
    module.set("wave/input/offset", module.getDouble("wave/input/offset"))
    module.get("wave/input/offset", True)


def set_clock(daq, module, value):
    daq.setDouble(f"/{AWG}/system/clocks/sampleclock/freq", value)


def set_awg(daq, core_index, descriptors, waves):
    base = f"/{AWG}/awgs/{core_index}/waveform"
    for index, words in waves.items():
        daq.setVector(f"{base}/waves/{index}", np.asarray(words, dtype=np.int16).view(np.uint16))
    text = descriptors if isinstance(descriptors, str) else json.dumps({"waveforms": descriptors})
    daq.setVector(f"{base}/descriptors", text)


def entry(channels, length, markers="1;1"):
    return {"channels": str(channels), "length": str(length), "marker_bits": markers}


def interleaved(samples, stride, tag=0):
    """Word j of sample i is tag + 100 i + j: every word says where it sits."""
    words = np.zeros(samples * stride, dtype=np.int64)
    for i in range(samples):
        for j in range(stride):
            words[i * stride + j] = tag + 100 * i + j
    return words


def follow_generator(module, awg_index=0, wave_index=0):
    module.set("device", AWG)
    module.set("wave/input/awgindex", awg_index)
    module.set("wave/input/waveindex", wave_index)
    module.set("wave/input/source", 2)


# --- defaults and parameters ---------------------------------------------------------------------


def test_new_module_publishes_the_step_unchanged(advisor):
    initial = wave(advisor, "initialwave")
    assert len(initial["x"]) == 1500
    assert initial["grid"][0] == pytest.approx(-96 / FS) and initial["grid"][-1] == pytest.approx(1403 / FS)
    assert not initial["x"][:97].any() and (initial["x"][97:] == 1).all()
    for name in ("forwardwave", "backwardwave"):
        other = wave(advisor, name)
        assert np.array_equal(other["x"], initial["x"]) and np.array_equal(other["grid"], initial["grid"])
        assert not other["y"].any()
    assert advisor.getDouble("latency/value") == 0
    assert advisor.getString("wave/input/statusstring") == ""
    assert advisor.getDouble("samplingfreq") == FS
    assert advisor.progress()[0] == 0.5


@pytest.mark.parametrize("path", ["samplingfreq", "latency/value", "wave/input/statusstring",
                                  "wave/output/initialwave", "wave/output/forwardwave",
                                  "wave/output/backwardwave"])
def test_results_are_read_only(advisor, core, path):
    with pytest.raises(core.errors.CoreError, match="is read-only"):
        advisor.set(path, 1)


@pytest.mark.parametrize("path, value, stored", [
    ("bounces/0/amplitude", 2, 1.0),
    ("wave/input/awgindex", 20, 8),
    ("wave/input/source", 7, 0),
    ("bounces/0/delay", 7e-9, 17 / FS),
    ("bounces/0/delay", 1e-6, 248 / FS),
], ids=["bounceAmplitude", "awgIndex", "unknownSource", "bounceDelaySnapped", "bounceDelayAtMost248"])
def test_values_are_clamped_or_snapped(advisor, path, value, stored):
    advisor.set(path, value)
    assert advisor.get(path, True)[f"/{path}"][0] == pytest.approx(stored, rel=1e-12)


def test_wave_index_without_device_is_stored_and_its_request_fails(advisor, core):
    advisor.set("wave/input/waveindex", 3)
    # A failed handler is reported by the caller's next call.
    with pytest.raises(core.errors.CoreError, match="is an illegal node path"):
        advisor.get("wave/input/waveindex", True)
    assert advisor.getInt("wave/input/waveindex") == 3
    advisor.set("device", AWG)
    advisor.set("wave/input/waveindex", -5)
    assert advisor.getInt("wave/input/waveindex") == 0


def test_highpass_time_constant_is_snapped(advisor):
    advisor.set("highpass/0/timeconstant", 2e-6)
    advisor.set("highpass/0/timeconstant", 1e-6)
    assert advisor.getDouble("highpass/0/timeconstant") == pytest.approx(1.00000095e-6, abs=1e-14)


def test_exponential_stage_is_snapped_to_what_the_hardware_runs(advisor):
    advisor.set("exponentials/3/amplitude", 0.1)
    advisor.set("exponentials/3/timeconstant", 100)
    assert advisor.getDouble("exponentials/3/timeconstant") == pytest.approx(5.9e-9, abs=0.05e-9)
    assert advisor.getDouble("exponentials/3/amplitude") == pytest.approx(0.0938, abs=2e-4)


def test_fir_coefficients_become_forty_quantised_values(advisor):
    advisor.set("fir/coefficients", np.array([5.0, 1e-6, 0.3]))
    stored = advisor.get("fir/coefficients", True)["/fir/coefficients"][0]["vector"]
    assert len(stored) == 40
    assert stored[:3].tolist() == [4.0, 0.0, round(0.3 * 32768) / 32768]
    assert not stored[3:].any()


@pytest.mark.parametrize("stages, samples", [
    (["exponentials/0/enable"], 160),
    (["exponentials/%d/enable" % n for n in range(8)] + ["highpass/0/enable", "bounces/0/enable", "fir/enable"],
     1040),
], ids=["oneExponential", "allElevenStages"])
def test_latency_sums_the_enabled_stages(advisor, stages, samples):
    for path in stages:
        advisor.set(path, 1)
    assert advisor.getDouble("latency/value") == pytest.approx(samples / FS, rel=1e-12)


def test_latency_shifts_only_the_forward_grid(advisor):
    advisor.set("exponentials/0/enable", 1)
    grid = wave(advisor, "initialwave")["grid"]
    advisor.set("latency/enable", 1)
    assert wave(advisor, "forwardwave")["grid"] == pytest.approx(grid + 160 / FS, rel=0, abs=1e-20)
    assert np.array_equal(wave(advisor, "backwardwave")["grid"], grid)
    advisor.set("latency/enable", 0)
    assert np.array_equal(wave(advisor, "forwardwave")["grid"], grid)


def test_default_fir_leaves_both_waves_unchanged(advisor):
    advisor.set("fir/enable", 1)
    x = wave(advisor, "initialwave")["x"]
    assert np.array_equal(wave(advisor, "forwardwave")["x"], x)
    assert np.array_equal(wave(advisor, "backwardwave")["x"], x)


@pytest.mark.parametrize("path, text, unit", [
    ("samplingfreq", "Sampling frequency for the simulation (read-only). The value comes from the "
                     "/device/system/clocks/sampleclock/freq node if available. Default is 2.4 GHz.", "Hz"),
    ("exponentials/5/timeconstant", "Time constant (tau) of the exponential filter.", "Seconds"),
    ("bounces/0/delay", "Delay between original signal and the bounce echo.", "None"),
    ("wave/input/offset", "Artificial vertical offset added to the simulation input.", "V"),
], ids=["samplingfreq", "timeconstant", "bounceDelay", "offset"])
def test_parameters_are_documented(advisor, path, text, unit):
    entry_ = next(iter(json.loads(advisor.listNodesJSON(path)).values()))
    assert entry_["Description"] == text and entry_["Unit"] == unit


def test_source_options_are_documented(advisor):
    options = next(iter(json.loads(advisor.listNodesJSON("wave/input/source")).values()))["Options"]
    assert options == {"0": '"step": Step function', "1": '"impulse": Pulse',
                       "2": '"nodes": Load AWG with the wave specified by the "waveindex" and "awgindex" nodes.',
                       "3": '"manual": Manually loaded wave through the /inputvector node.'}


# --- sources ---------------------------------------------------------------------------------------


def test_impulse_raises_the_length_to_200(advisor):
    advisor.set("wave/input/length", 50)
    advisor.set("wave/input/source", 1)
    assert advisor.getInt("wave/input/length") == 200
    x = wave(advisor, "initialwave")["x"]
    assert len(x) == 200 and x[96] == 1 and x.sum() == 1


@pytest.mark.parametrize("length", [sys.float_info.max, 2**63 - 1, 1000001])
def test_a_length_beyond_a_million_samples_is_held_at_a_million(advisor, length):
    # Every set rebuilds the waves: ten million samples took most of a set's time-out.
    advisor.set("wave/input/length", length)
    assert advisor.getInt("wave/input/length") == 1000000
    assert len(wave(advisor, "initialwave")["x"]) == 1000000
    assert len(wave(advisor, "backwardwave")["x"]) == 1000000


@pytest.mark.parametrize("values, rate, samples, status", [
    (1001, 1e9, 2401, "OK"),
    (11, 1e9, None, "Resampling of the source wave to the target sample frequency will result in less than 200 "
                    "samples - ignoring"),
    (1, 1e9, None, "Source wave contains less than 2 samples, resampling impossible - ignoring"),
    (3, 1e-3, None, "Resampling of the source wave to the target sample frequency will result in more than 1M "
                    "samples - ignoring"),
    (3, 0.0, None, "Resampling of the source wave to the target sample frequency will result in more than 1M "
                   "samples - ignoring"),
], ids=["resampled", "tooShort", "singleValue", "tooLong", "zeroRate"])
def test_uploaded_vector_is_resampled_or_refused(advisor, values, rate, samples, status):
    advisor.set("wave/input/samplingfreq", rate)
    advisor.set("wave/input/inputvector", np.linspace(0, 1, values))
    advisor.set("wave/input/source", 3)
    assert advisor.getString("wave/input/statusstring") == status
    x = wave(advisor, "initialwave")["x"]
    if samples is None:
        assert len(x) == 1500  # the step stays
        assert 200 <= advisor.getInt("wave/input/length") <= 1000000
    else:
        assert len(x) == samples and advisor.getInt("wave/input/length") == samples


def test_uploaded_vector_takes_gain_offset_and_delay(advisor):
    advisor.set("wave/input/samplingfreq", 1e7)
    advisor.set("wave/input/gain", 2)
    advisor.set("wave/input/offset", 1)
    advisor.set("wave/input/delay", 1e-8)
    advisor.set("wave/input/inputvector", np.array([0.0, 1.0]))
    advisor.set("wave/input/source", 3)
    w = wave(advisor, "initialwave")
    assert len(w["x"]) == 241
    assert w["x"][0] == pytest.approx(1) and w["x"][-1] == pytest.approx(3)
    assert w["grid"][0] == pytest.approx(1e-8) and w["grid"][-1] == pytest.approx(1e-7 + 1e-8)


# --- generator waves -------------------------------------------------------------------------------


@pytest.mark.parametrize("channels, markers, awg_index, channel", [
    (2, "1;1", 3, 1),
    (1, "1;1", 3, 0),
    (2, "0;0", 1, 1),
    (1, "0", 0, 0),
    (2, "", 2, 0),
], ids=["twoChannelsMarkersSecond", "oneChannelMarkers", "twoChannelsNoMarkers", "oneChannelNoMarkers",
        "emptyMarkerText"])
def test_generator_wave_by_channel_stride_and_marker_text(advisor, awg_daq, channels, markers, awg_index, channel):
    stride = channels + (0 if markers in ("0;0", "0") else 1)
    set_awg(awg_daq, awg_index // 2, [entry(channels, 300, markers)], {0: interleaved(300, stride)})
    follow_generator(advisor, awg_index)
    expected = (100 * np.arange(300) + channel) / 32767
    wait_until(lambda: np.array_equal(wave(advisor, "initialwave")["x"], expected), WAIT_S, what="the generator wave")
    assert advisor.getInt("wave/input/length") == 300
    assert wave(advisor, "initialwave")["grid"][1] == pytest.approx(1 / FS)


def test_wave_index_beyond_the_descriptors_takes_the_last_wave(advisor, awg_daq):
    set_awg(awg_daq, 0, [entry(1, 250, "0")] * 3, {k: interleaved(250, 1, tag=k) for k in range(3)})
    advisor.set("device", AWG)
    advisor.set("wave/input/waveindex", 5)
    advisor.set("wave/input/source", 2)
    expected = (2 + 100 * np.arange(250)) / 32767
    wait_until(lambda: np.array_equal(wave(advisor, "initialwave")["x"], expected), WAIT_S, what="the third wave")
    assert advisor.getInt("wave/input/waveindex") == 2


def test_short_generator_wave_keeps_its_length(advisor, awg_daq):
    set_awg(awg_daq, 0, [entry(1, 120, "0")], {0: interleaved(120, 1)})
    follow_generator(advisor)
    wait_until(lambda: len(wave(advisor, "initialwave")["x"]) == 120, WAIT_S, what="the short wave")
    assert advisor.getInt("wave/input/length") == 200


@pytest.mark.parametrize("descriptors, logged", [
    ('{"waveforms": [{"channels": "1", ', 'Error parsing JSON: ({"waveforms": [{"channels": "1", ) in '
                                         'precompensationAdvisor. Message: '),
    ({"waveforms": []}, "No AWG waves on the device."),
    ({"waveforms": [entry(1, 1000001, "0")]},
     "AWG wave is too long to be loaded into Precompensation Advisor. Length: 1000001. Maximum allowed: 1000000"),
    ({"waveforms": [entry(4294967295, 300)]}, "less than one sample of 4294967296 words; not loaded."),
], ids=["badJson", "noWaves", "tooLong", "strideBeyondTheWave"])
def test_descriptor_faults_keep_the_previous_wave(advisor, awg_daq, capfd, descriptors, logged):
    awg_daq.setDebugLevelConsole(3)  # the default level; starts the console log
    set_awg(awg_daq, 0, [entry(1, 300, "0")], {0: interleaved(300, 1)})
    follow_generator(advisor)
    expected = (100 * np.arange(300)) / 32767
    wait_until(lambda: np.array_equal(wave(advisor, "initialwave")["x"], expected), WAIT_S, what="the first wave")
    text = descriptors if isinstance(descriptors, str) else json.dumps(descriptors)
    awg_daq.setVector(f"/{AWG}/awgs/0/waveform/descriptors", text)
    # The clock changes after the descriptors: once the module has it, it has seen them too.
    set_clock(awg_daq, advisor, 1.2e9)
    wait_until(lambda: advisor.getDouble("samplingfreq") == 1.2e9, WAIT_S, what="the new sample clock")
    barrier(advisor)
    assert np.array_equal(wave(advisor, "initialwave")["x"], expected)
    assert advisor.progress()[0] == 0.5  # the module runs on
    assert logged in capfd.readouterr().err


@pytest.mark.parametrize("kind", ["badjson", "nowaves", "toolong"])
def test_generated_descriptor_faults_leave_the_step(core, kind):
    server = SimServer("--device", f"Corvan8:{AWG}", "--awg-descriptors", kind)
    try:
        daq = core.qxDAQServer("127.0.0.1", server.port, 6)
        module = daq.precompensationAdvisor()
        follow_generator(module)
        daq.setDouble(f"/{AWG}/system/clocks/sampleclock/freq", 2.0e9)
        wait_until(lambda: module.getDouble("samplingfreq") == 2.0e9, WAIT_S, what="the new sample clock")
        barrier(module)
        x = wave(module, "initialwave")["x"]
        assert len(x) == 1500 and x[-1] == 1
        module.clear()
    finally:
        server.stop()


def test_generator_default_wave_is_loaded(advisor, awg_daq):
    # The generated first wave: two channels with markers, channel 0 a step to 0.5 at sample 100.
    set_awg(awg_daq, 0, [entry(2, 1000, "1;1")], {0: np.stack([np.where(np.arange(1000) >= 100, 16384, 0),
                                                               np.arange(1000) * 32 - 16000,
                                                               np.arange(1000) % 2], axis=1).ravel()})
    follow_generator(advisor)
    wait_until(lambda: len(wave(advisor, "initialwave")["x"]) == 1000, WAIT_S, what="the default wave")
    x = wave(advisor, "initialwave")["x"]
    assert x[99] == 0 and x[100] == pytest.approx(16384 / 32767)


# --- sample clock ----------------------------------------------------------------------------------


# Polled paths come back lower-cased, whatever case the device was given in.
@pytest.mark.parametrize("device", [AWG, AWG.upper()], ids=["lowerCase", "upperCase"])
def test_sample_clock_change_resnaps_within_one_pass(advisor, awg_daq, device):
    advisor.set("bounces/0/delay", 7e-9)
    advisor.set("device", device)
    set_clock(awg_daq, advisor, 1.2e9)
    wait_until(lambda: advisor.getDouble("samplingfreq") == 1.2e9, WAIT_S, what="the new sample clock")
    barrier(advisor)
    # 17 samples at 2.4 GHz are 7.083 ns: 8.5 samples at 1.2 GHz, rounded to 9.
    assert advisor.getDouble("bounces/0/delay") == pytest.approx(9 / 1.2e9, rel=1e-12)
    assert wave(advisor, "initialwave")["grid"][0] == pytest.approx(-96 / 1.2e9)


# The server refuses infinite values; the module would ignore them the same way.
@pytest.mark.parametrize("bad", [0.0, -1.0e9], ids=["zero", "negative"])
def test_sample_clock_that_is_not_finite_and_positive_is_ignored(advisor, awg_daq, bad):
    set_awg(awg_daq, 0, [entry(1, 300, "0")], {0: interleaved(300, 1)})
    follow_generator(advisor)
    wait_until(lambda: len(wave(advisor, "initialwave")["x"]) == 300, WAIT_S, what="the first wave")
    set_clock(awg_daq, advisor, bad)
    # A new wave after the clock: once it is shown, the clock was seen as well.
    set_awg(awg_daq, 0, [entry(1, 400, "0")], {0: interleaved(400, 1)})
    wait_until(lambda: len(wave(advisor, "initialwave")["x"]) == 400, WAIT_S, what="the second wave")
    assert advisor.getDouble("samplingfreq") == FS
    grid = wave(advisor, "initialwave")["grid"]
    assert np.isfinite(grid).all() and grid[1] == pytest.approx(1 / FS)


# --- stages against Octave's filter -------------------------------------------------------------


def quantize(v):
    """The hardware coefficient format: m / 2^(17 + 4e)."""
    if math.isnan(v):
        return -1.0
    e = 0 if v == 0 else min(max(int(math.floor(-math.log2(abs(v))) / 4), 0), 3)
    s = 2.0 ** (17 + 4 * e)
    m = math.copysign(math.floor(abs(s * v) + 0.5), v)
    return min(max(m, -131072.0), 131071.0) / s


def exponential_filter(fs, tau, amplitude):
    a = max(amplitude, -0.999999)
    alpha = min(0.999999, 1 - math.exp(-1 / (fs * max(tau, 1e-32) * (a + 1))))
    r = -16 * alpha
    if r < -1:
        r, alpha = -1.0, 1 / 16
    beta = a / ((a + 1) - alpha) if a > 0 else a / ((1 - alpha) * (a + 1))
    c = quantize(r) / -16 or quantize(-1) / -16
    g = quantize(beta)
    return [g * c + (1 - g), -(1 - g) * (1 - c)], [1, -(1 - c)]  # numerator, denominator


def octave_filter(tmp_path, b, a, x):
    data = tmp_path / "x.txt"
    np.savetxt(data, x, fmt="%.17g")
    script = (f"b = {np.array2string(np.asarray(b, float), separator=' ', precision=17, max_line_width=10**6)};"
              f"a = {np.array2string(np.asarray(a, float), separator=' ', precision=17, max_line_width=10**6)};"
              f"x = load('{data}'); printf('%.17g\\n', filter(b, a, x));")
    out = subprocess.run(["octave-cli", "--no-gui", "--quiet", "--norc", "--eval", script],
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    return np.array([float(line) for line in out.stdout.split()])


def fir_coefficients(module):
    c = module.get("fir/coefficients", True)["/fir/coefficients"][0]["vector"]
    return np.concatenate([c[:8], np.repeat(c[8:], 2)])


@pytest.mark.parametrize("stage", ["exponential", "highpass", "bounce", "firBackward", "firForward"])
def test_each_stage_against_octave_filter(advisor, tmp_path, stage):
    fs = FS
    if stage == "exponential":
        advisor.set("exponentials/2/amplitude", 0.3)
        advisor.set("exponentials/2/timeconstant", 2e-8)
        advisor.set("exponentials/2/enable", 1)
        numerator, denominator = exponential_filter(fs, advisor.getDouble("exponentials/2/timeconstant"),
                                                    advisor.getDouble("exponentials/2/amplitude"))
    elif stage == "highpass":
        advisor.set("highpass/0/timeconstant", 3e-8)
        advisor.set("highpass/0/enable", 1)
        k = 2 * advisor.getDouble("highpass/0/timeconstant") * fs
        numerator, denominator = [(k + 1) / k, -(k - 1) / k], [1, -1]
    elif stage == "bounce":
        advisor.set("bounces/0/delay", 7e-9)
        advisor.set("bounces/0/amplitude", -0.4)
        advisor.set("bounces/0/enable", 1)
        d = round(advisor.getDouble("bounces/0/delay") * fs)
        numerator, denominator = [1] + [0] * (d - 1) + [-0.4], [1]
    else:
        advisor.set("fir/coefficients", np.array([0.8, 0.15, -0.05] + [0.01] * 10))
        advisor.set("fir/enable", 1)
        numerator, denominator = fir_coefficients(advisor), [1]
    x = wave(advisor, "initialwave")["x"]
    if stage == "firForward":
        ours, theirs = wave(advisor, "forwardwave")["x"], octave_filter(tmp_path, numerator, denominator, x)
    else:
        # Backward: the inverse of the compensating stage, filter(denominator, numerator, x).
        ours, theirs = wave(advisor, "backwardwave")["x"], octave_filter(tmp_path, denominator, numerator, x)
    assert np.max(np.abs(ours - theirs)) <= 1e-12 * max(1.0, np.max(np.abs(theirs)))
