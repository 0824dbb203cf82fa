"""The PLL advisor's closed-loop Bode response against an extended-precision
evaluation (mpmath, 40 digits) of the same loop: the factors' double
coefficients taken as exact, T = L / (1 + L). Ours must agree to 1e-9
relative; the closed-loop polynomial's figure is printed beside it."""
import json
import os
import subprocess

import mpmath
import pytest

mp = mpmath.mp
mp.dps = 40

CLI = os.environ.get("QORVEX_PLL_RESPONSE")
if not CLI:
    pytest.skip("QORVEX_PLL_RESPONSE names the response program (set by ctest)", allow_module_level=True)

TOLERANCE = 1e-9
CASES = [(order, target) for order in (1, 3, 8) for target in (100.0, 2500.0, 30000.0)]


@pytest.fixture(scope="module")
def loops():
    lines = "".join(f"case {o} {t!r}\n" for o, t in CASES)
    out = subprocess.run([CLI], input=lines, capture_output=True, text=True, timeout=300, check=True)
    return {(c["order"], c["target"]): c for c in map(json.loads, out.stdout.splitlines())}


def reference(loop, f):
    x = mpmath.exp(mpmath.mpc(0, -2) * mp.pi * mpmath.mpf(f) * mpmath.mpf(loop["ts"]))
    value = mpmath.mpc(1)
    for factor in loop["factors"]:
        num = sum(mpmath.mpf(b) * x ** i for i, b in enumerate(factor["num"]))
        den = sum(mpmath.mpf(a) * x ** i for i, a in enumerate(factor["den"]))
        value *= (num / den) ** factor["exp"]
    return value / (1 + value)


def worst(loop, key):
    errors = []
    for f, (re, im) in zip(loop["f"], loop[key]):
        want = reference(loop, f)
        errors.append((float(abs(mpmath.mpc(re, im) - want) / abs(want)), f))
    return max(errors)


@pytest.mark.parametrize("order,target", CASES, ids=[f"order{o}_{int(t)}Hz" for o, t in CASES])
def test_closed_loop_agrees_with_the_extended_precision_reference(loops, order, target):
    loop = loops[(order, target)]
    ours, at = worst(loop, "ours")
    polynomial, polynomial_at = worst(loop, "polynomial")
    print(f"order {order} target {target} Hz: ours {ours:.3g} at {at:.4g} Hz, "
          f"closed-loop polynomial {polynomial:.3g} at {polynomial_at:.4g} Hz")
    assert ours <= TOLERANCE, f"relative error {ours} at {at} Hz"


def test_the_loop_passes_the_lowest_frequencies_whole(loops):
    # T(0) = 1: the loop's two integrators make L unbounded there.
    for loop in loops.values():
        re, im = loop["ours"][0]
        assert loop["f"][0] == pytest.approx(1e-4)
        assert abs(complex(re, im) - 1) <= 1e-8
