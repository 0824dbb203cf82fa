"""The "function" text of a waveform in the image's waveform index reads back
to the value that was played: random constant expressions, with the
parentheses their operators' order needs, are played through vect(); the
text is evaluated by Python and must give the value of the expression as
written (parentheses were dropped: -(0.25 + 0.5) was listed as -0.25 + 0.5)."""
import json
import os
import random
import subprocess

import pytest
from elftools.elf.elffile import ELFFile

if not os.environ.get("QORVEX_CADL_COMPILE"):
    # Run by its own ctest entry (cadl_compile_image_tests), which names the program.
    pytest.skip("QORVEX_CADL_COMPILE names the compile program (set by ctest)", allow_module_level=True)

RUN_TIMEOUT_S = 60
# Printed exactly by the compiler's five significant digits.
NUMBERS = ["0.25", "0.5", "2", "3", "1.5", "0.125", "4"]
OPERATORS = ["+", "-", "*", "/"]


def expression(rng, depth=0):
    """Fully parenthesised, so the written value is unambiguous."""
    c = rng.random()
    if depth >= 4 or c < 0.25:
        return rng.choice(NUMBERS)
    if c < 0.4:
        return "-(" + expression(rng, depth + 1) + ")"
    left, right = expression(rng, depth + 1), expression(rng, depth + 1)
    return "(" + left + " " + rng.choice(OPERATORS) + " " + right + ")"


def vect(*values):
    return list(values)


def played_function_text(tmp_path, argument):
    src = tmp_path / "text.seqc"
    src.write_text(f"playWave(vect({argument}, 0.5));\n")
    out = tmp_path / "text.elf"
    result = subprocess.run([os.environ["QORVEX_CADL_COMPILE"], "16", str(src), str(out)], capture_output=True,
                            timeout=RUN_TIMEOUT_S, check=False)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    with open(out, "rb") as f:
        index = json.loads(ELFFile(f).get_section_by_name(".waveforms").data())
    texts = [w["function"] for w in index["waveforms"] if w.get("function", "").startswith("vect(")]
    assert len(texts) == 1, index
    return texts[0]


FIXED = ["-(0.25 + 0.5)", "(0.25 - 0.5) * 2", "2 - (3 - 4)", "2 / (4 / 0.5)", "-(2 * 3) / 4", "0.5 - -(0.25)"]


@pytest.mark.parametrize("seed", range(12))
def test_function_text_reads_back_to_the_played_value(tmp_path, seed):
    rng = random.Random(seed)
    written = FIXED[seed % len(FIXED)] if seed < len(FIXED) else expression(rng)
    # Scaled into the full-scale range, so no amplitude is limited.
    argument = f"({written}) / 1000"
    text = played_function_text(tmp_path, argument)
    assert eval(text, {"vect": vect}) == [eval(argument), 0.5], (argument, text)
