"""compile_cadl with indexed plays: on VarnLI the played section's waveform
reaches its ".wf_" section (read with pyelftools, compared with numpy), the
offset register is loaded in ".text"; BriskSG devices refuse the play."""
import io
import json

import numpy as np
import pytest
from elftools.elf.elffile import ELFFile

RAMP = "wave w = ramp(64, 0, 1);\nplayWaveIndexed(w, 16, 32);\nwaitWave();\n"



def waveform_sections(elf):
    return {s.name: s for s in ELFFile(io.BytesIO(elf)).iter_sections() if s.name.startswith(".wf_")}


def vornik_samples(data):
    # One 16-bit word a sample; the two low bits carry the markers.
    words = np.frombuffer(data, dtype="<i2").astype(np.int32)
    return (words & ~3) / 32767.0


def test_indexed_play_on_varnli_reaches_the_image(core):
    elf, extra = core.compile_cadl(RAMP, "VarnLI")
    assert extra["messages"] == ""
    sections = waveform_sections(elf)
    assert len(sections) == 1, list(sections)
    (name, section), = sections.items()
    samples = vornik_samples(section.data())
    expected = np.linspace(0.0, 1.0, 64)
    assert samples.shape == expected.shape
    assert np.max(np.abs(samples - expected)) <= 4 / 32767  # one LSB of the 14-bit sample
    index = json.loads(ELFFile(io.BytesIO(elf)).get_section_by_name(".waveforms").data().rstrip(b"\0"))
    assert name[len(".wf_"):] in json.dumps(index)


def test_indexed_play_offset_is_loaded_before_the_play(core):
    plain, _ = core.compile_cadl(RAMP, "VarnLI")
    moved, _ = core.compile_cadl(RAMP.replace("16, 32", "8, 32"), "VarnLI")
    text = lambda elf: ELFFile(io.BytesIO(elf)).get_section_by_name(".text").data()
    # Only the offset's immediate differs between the two programs.
    a, b = np.frombuffer(text(plain), "<u4"), np.frombuffer(text(moved), "<u4")
    assert a.shape == b.shape
    differing = np.nonzero(a != b)[0]
    assert len(differing) == 1
    assert (a[differing[0]] & 0xfff) == 16 and (b[differing[0]] & 0xfff) == 8


@pytest.mark.parametrize("program, message", [
    (RAMP, "function 'playWaveIndexed' not supported on BriskSG devices"),
    ("wave w = zeros(64);\nplayAuxWaveIndexed(w, 0, 32);\n",
     "function 'playAuxWaveIndexed' not supported on BriskSG devices"),
])
def test_indexed_plays_are_refused_on_brisksg(core, program, message):
    with pytest.raises(core.errors.CoreError) as error:
        core.compile_cadl(program, "BriskSG8", sequencer="sg")
    assert "Compilation failed: " in str(error.value)
    assert message in str(error.value)


def test_a_section_past_the_waveform_is_a_compile_error(core):
    with pytest.raises(core.errors.CoreError) as error:
        core.compile_cadl(RAMP.replace("16, 32", "40, 32"), "VarnLI")
    assert "playWaveIndexed length is too long for the given offset" in str(error.value)
