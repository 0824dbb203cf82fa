"""Waveform functions of the Cadl compiler against numpy (and Octave's
filter): the samples a test-only program makes must equal the independent
formulas within 1e-12."""
import json
import math
import os
import subprocess

import numpy as np
import pytest

CLI = os.environ.get("QORVEX_WAVEFORM_SAMPLES")
if not CLI:
    pytest.skip("QORVEX_WAVEFORM_SAMPLES names the sample program (set by ctest)", allow_module_level=True)

TOLERANCE = 1e-12
RUN_TIMEOUT_S = 60


def run(lines, device=16):
    out = subprocess.run([CLI, str(device)], input="\n".join(lines) + "\n", capture_output=True, text=True,
                         timeout=RUN_TIMEOUT_S, check=True)
    return [json.loads(line) for line in out.stdout.splitlines()]


def samples(line, device=16):
    result = run([line], device)[0]
    assert "error" not in result, result
    return np.array(result["samples"], dtype=float)


def close(got, want):
    assert got.shape == np.asarray(want).shape
    np.testing.assert_allclose(got, want, rtol=0, atol=TOLERANCE)


I = np.arange(1000, dtype=float)


def _rrc(t, beta):
    """Root-raised-cosine impulse response, its value at 0 taken apart."""
    with np.errstate(invalid="ignore", divide="ignore"):
        h = (np.sin(np.pi * t * (1 - beta)) + 4 * beta * t * np.cos(np.pi * t * (1 + beta))) / (
            np.pi * t * (1 - (4 * beta * t) ** 2))
    return np.where(t == 0, 1 - beta + 4 * beta / np.pi, h)


RRC = _rrc((I - 500) * 0.05, 0.3)


@pytest.mark.parametrize("line,want", [
    ("gauss u:1000 d:0.7 d:480.5 d:60", 0.7 * np.exp(-(I - 480.5) ** 2 / (2 * 60.0 ** 2))),
    ("drag u:1000 d:0.5 d:500 d:80",
     0.5 * 80 / np.exp(-0.5) * ((500 - I) / 80.0 ** 2) * np.exp(-(500 - I) ** 2 / (2 * 80.0 ** 2))),
    ("blackman u:1000 d:0.16", np.blackman(1000)),
    ("hamming u:1000", np.hamming(1000)),
    ("hann u:1000 d:0.9", 0.9 * np.hanning(1000)),
    ("hann u:1", np.hanning(1)),
    ("sine u:1000 d:0.8 d:0.3 d:7.5", 0.8 * np.sin(2 * np.pi * 7.5 * I / 1000 + 0.3)),
    ("cosine u:1000 d:1.2 d:3", np.cos(2 * np.pi * 3 * I / 1000 + 1.2)),
    ("sinc u:1000 u:400 d:6", np.sinc((I - 400) * 2 * 6 / 1000)),
    ("ramp u:1000 d:-0.5 d:0.75", np.linspace(-0.5, 0.75, 1000)),
    # Periodic ramps as fractional parts of the phase (no sample on a jump).
    ("sawtooth u:1000 d:0.7 d:0.2 d:3.3", 0.7 * (2 * np.mod(I * 3.3 / 1000 + 0.2 / (2 * np.pi) + 0.5, 1) - 1)),
    ("triangle u:1000 d:0.6 d:1.0 d:2.5",
     0.6 * (1 - 4 * np.abs(np.mod(I * 2.5 / 1000 + 1.0 / (2 * np.pi) + 0.25, 1) - 0.5))),
    ("rrc u:1000 d:0.9 d:500 d:0.3 d:0.05", 0.9 * RRC),
])
def test_shapes_equal_numpy(line, want):
    close(samples(line), want)


def test_chirp_sweeps_linearly_and_pads_to_sixteen():
    n, f0, f1, phase = 1000, 0.01, 0.2, 0.4
    got = samples(f"chirp u:{n} d:{f0} d:{f1} d:{phase}")
    i = np.arange(n, dtype=float)
    want = np.sin(i ** 2 * (f1 - f0) / n * np.pi + 2 * np.pi * f0 * i + phase)
    assert got.size == 1008
    close(got[:n], want)
    close(got[n:], np.zeros(8))


def test_combinations_equal_numpy():
    a = 0.4 * np.sin(np.linspace(0, 3, 50))
    b = 0.3 * np.cos(np.linspace(0, 5, 30))
    vect = lambda v: "vect " + " ".join(f"d:{x!r}" for x in v)
    results = run([vect(a), vect(b), "add w:0 w:1", "multiply w:0 w:1", "interleave w:0 w:1", "scale w:0 d:-1.75"])
    padded = np.concatenate([b, np.zeros(20)])
    close(np.array(results[2]["samples"]), a + padded)
    close(np.array(results[3]["samples"]), a * padded)
    close(np.array(results[4]["samples"]), np.column_stack([a, padded]).ravel())
    close(np.array(results[5]["samples"]), -1.75 * a)


def test_join_with_interpolation_equals_numpy():
    a = 0.4 * np.sin(np.linspace(0, 3, 50))
    b = 0.3 * np.cos(np.linspace(0, 5, 30))
    vect = lambda v: "vect " + " ".join(f"d:{x!r}" for x in v)
    results = run([vect(a), vect(b), "join w:0 w:1 w:0", "join w:0 w:1 u:16"])
    close(np.array(results[2]["samples"]), np.concatenate([a, b, a]))
    gap = a[-1] + (b[0] - a[-1]) * np.arange(1, 17) / 16
    close(np.array(results[3]["samples"]), np.concatenate([a, gap, b]))


# Octave comes with scripts/install-deps: without it this oracle fails, it is
# never passed over.
def test_filter_equals_octave():
    b = [0.2, 0.3, -0.1]
    a = [1.0, -0.6, 0.25]
    x = list(np.sin(np.arange(200) * 0.37) * np.exp(-np.arange(200) / 90.0))
    vect = lambda v: "vect " + " ".join(f"d:{v_!r}" for v_ in v)
    got = np.array(run([vect(b), vect(a), vect(x), "filter w:0 w:1 w:2"])[3]["samples"])
    script = ("b=[%s];a=[%s];x=[%s];printf('%%.17g\\n', filter(b,a,x));" %
              (",".join(map(repr, b)), ",".join(map(repr, a)), ",".join(map(repr, x))))
    out = subprocess.run(["octave-cli", "--no-gui", "--quiet", "--norc", "--no-window-system", "--eval", script],
                         capture_output=True, text=True, timeout=300, check=True)
    want = np.array([float(v) for v in out.stdout.split()])
    close(got, want)


def test_random_samples_repeat_in_a_fresh_run():
    first = run(["randomGauss u:500 d:0 d:0.3", "randomUniform u:500"])
    second = run(["randomGauss u:500 d:0 d:0.3", "randomUniform u:500"])
    assert first == second
    uniform = np.array(first[1]["samples"])
    assert uniform.min() >= -1 and uniform.max() <= 1
    assert abs(np.mean(np.array(first[0]["samples"]))) < 0.1
