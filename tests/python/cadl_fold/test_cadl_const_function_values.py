"""User const functions whose body fails only for values no call passes:
the values their valid calls compute, read back from the image run on the
test sequencer model (one user register per call)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "cadl_api"))

from const_function_cases import VALID  # noqa: E402
from test_cadl_fold_oracle import register_values  # noqa: E402


def test_valid_calls_compute_their_values(tmp_path):
    # Each case in a program of its own: the cases reuse the names f and g.
    for definitions, call, value in VALID:
        got = register_values(tmp_path, f"{definitions}\nsetUserReg(0, {call});\n", 1)
        assert got == [value], (definitions, call, got)
