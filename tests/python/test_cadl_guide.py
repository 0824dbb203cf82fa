"""Every Cadl example of docs/cadl.md compiles as the guide shows it, against
a wave folder holding the file kinds the guide names (one in a subfolder):
without an error or a warning."""
import os
import re
import struct

import numpy as np
import pytest

GUIDE = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "cadl.md")


def examples():
    with open(GUIDE) as f:
        return re.findall(r"^```cadl\n(.*?)^```", f.read(), flags=re.M | re.S)


@pytest.fixture
def wave_folder(tmp_path):
    folder = tmp_path / "waves"
    (folder / "more").mkdir(parents=True)
    t = np.arange(256)
    (folder / "recorded.csv").write_text("% two channels\n" + "".join(
        f"{a:.6f},{b:.6f}\n" for a, b in zip(0.5 * np.sin(t / 8), 0.5 * np.cos(t / 8))))
    words = (np.round(0.25 * np.sin(t / 16) * 8191).astype(int) << 2) | 1
    (folder / "more" / "raw.bin").write_bytes(struct.pack(f"<{len(words)}h", *words))
    return folder


def test_the_guide_has_examples_of_every_section():
    assert len(examples()) >= 6


@pytest.mark.parametrize("index", range(len(examples())))
def test_guide_example_compiles(core, wave_folder, index):
    program = examples()[index]
    elf, extra = core.compile_cadl(program, "VarnLI", wavepath=str(wave_folder))
    assert len(elf) > 0
    assert extra["messages"] == "", f"example {index + 1}:\n{program}\n{extra['messages']}"
