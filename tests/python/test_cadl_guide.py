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


def _section(heading):
    with open(GUIDE) as f:
        text = f.read()
    return text.split(f"## {heading}\n", 1)[1].split("\n## ", 1)[0]


def _code_sections(elf):
    import io

    from elftools.elf.elffile import ELFFile
    sections = {s.name: s.data() for s in ELFFile(io.BytesIO(elf)).iter_sections() if s.name}
    return sections[".text"], sections[".nodes"]


@pytest.mark.parametrize("index", [0, 1])
def test_core_prefixed_paths_resolve_as_the_guide_says(core, index):
    """compile_cadl compiles for core 0 of a group of one, whatever its index:
    /0/... writes nothing and says so in the guide's words; /1/... writes the
    path after the prefix."""
    said = re.search(r'says so when it is compiled: "(.+?)"\. ', " ".join(_section("Node writes").split()))
    assert said, "the guide no longer quotes the warning of a skipped write"
    node = "oscs/0/freq"

    def compiled(path):
        line = f'setDouble("{path}", 1e6);\n' if path else "\n"
        return core.compile_cadl("var a = getUserReg(0);\n" + line + "setUserReg(1, a);\n", "Corvan8", index=index,
                                 samplerate=2.4e9)

    nothing, plain = compiled(None), compiled(node)
    own, other = compiled("/0/" + node), compiled("/1/" + node)
    assert _code_sections(own[0]) == _code_sections(nothing[0])
    assert own[1]["messages"] == f"Warning (line: 2): {said.group(1)}\n", own[1]["messages"]
    assert _code_sections(other[0]) == _code_sections(plain[0]) != _code_sections(nothing[0])
    assert other[1]["messages"] == plain[1]["messages"] == ""
