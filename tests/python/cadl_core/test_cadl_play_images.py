"""Programs that make waveforms and play them, compiled to images through the
compiler facade: the samples in the ".wf_" sections against numpy, the
".waveforms" index through json, the section addresses through pyelftools."""
import json
import os
import struct
import subprocess

import numpy as np
import pytest
from elftools.elf.elffile import ELFFile

if not os.environ.get("QORVEX_CADL_COMPILE"):
    # Run by its own ctest entry (cadl_compile_image_tests), which names the program.
    pytest.skip("QORVEX_CADL_COMPILE names the compile program (set by ctest)", allow_module_level=True)

RUN_TIMEOUT_S = 60
VARNLI, CORVAN = 1, 2
I = np.arange(1024, dtype=float)
GAUSS = np.exp(-(I - 512) ** 2 / (2 * 100.0 ** 2))
DRAG = 100 / np.exp(-0.5) * ((512 - I) / 100.0 ** 2) * np.exp(-(512 - I) ** 2 / (2 * 100.0 ** 2))
DECLARE = "wave w = gauss(1024, 512, 100);\nwave v = drag(1024, 512, 100);\n"


def _image(tmp_path, source, device):
    src = tmp_path / "program.seqc"
    src.write_text(source)
    out = tmp_path / "program.elf"
    result = subprocess.run([os.environ["QORVEX_CADL_COMPILE"], str(device), str(src), str(out)],
                            capture_output=True, timeout=RUN_TIMEOUT_S, check=False)
    assert result.returncode == 0, result.stderr.decode()
    with open(out, "rb") as f:
        elf = ELFFile(f)
        return {s.name: (s["sh_addr"], s.data()) for s in elf.iter_sections() if s.name}


def _decode(data, device):
    words = np.frombuffer(data, dtype="<i2").astype(int)
    # Varn words hold 14 sample bits above two marker bits.
    return (words >> 2) / 8191.0 if device == VARNLI else words / 32767.0


def _lsb(device):
    return 1 / 8191.0 if device == VARNLI else 1 / 32767.0


# (name, program, the channels of the one waveform played)
CASES = [
    ("one_play", DECLARE + "playWave(w);\n", [GAUSS]),
    ("loop_of_plays", DECLARE + "repeat (3) {\n  playWave(w);\n}\n", [GAUSS]),
    ("two_channels", DECLARE + "playWave(w, v);\n", [GAUSS, DRAG]),
    ("loop_then_two_channels", DECLARE + "repeat (2) {\n  playWave(w);\n}\nplayWave(w, v);\n", [GAUSS, DRAG]),
]


@pytest.mark.parametrize("device", [VARNLI, CORVAN])
@pytest.mark.parametrize("name,source,channels", CASES, ids=[c[0] for c in CASES])
def test_played_waveforms_are_in_the_image_as_numpy_computes_them(tmp_path, device, name, source, channels):
    sections = _image(tmp_path, source, device)
    index = json.loads(sections[".waveforms"][1])["waveforms"]
    # Only what is played is placed; the last entry is the played one.
    played = index[-1]
    assert played["channels"] == str(len(channels))
    assert played["length"] == "1024"
    if len(channels) == 1:
        assert played["function"] == "gauss(1024, 512, 100)"
    assert {".wf_" + entry["name"] for entry in index} == {n for n in sections if n.startswith(".wf_")}
    samples = _decode(sections[".wf_" + played["name"]][1], device)
    assert samples.size == 1024 * len(channels)
    for c, want in enumerate(channels):
        np.testing.assert_allclose(samples[c::len(channels)], want, rtol=0, atol=_lsb(device))
    # Waveforms lie apart from each other in wave memory.
    spans = sorted((addr, addr + len(data)) for n, (addr, data) in sections.items() if n.startswith(".wf_"))
    assert all(end <= start for (_, end), (start, _) in zip(spans, spans[1:]))
    # The plays' channels reach the summary of the image.
    mask, flag = struct.unpack("<II", sections[".channels"][1])
    assert mask != 0 and flag == 0


@pytest.mark.parametrize("device", [VARNLI, CORVAN])
def test_a_waveform_made_but_never_played_is_not_placed(tmp_path, device):
    sections = _image(tmp_path, DECLARE + "playWave(v);\n", device)
    index = json.loads(sections[".waveforms"][1])["waveforms"]
    assert [entry["function"] for entry in index] == ["drag(1024, 512, 100)"]
    np.testing.assert_allclose(_decode(sections[".wf_" + index[0]["name"]][1], device), DRAG, rtol=0,
                               atol=_lsb(device))


# The index names each waveform by the call as written, signs included.
FUNCTION_TEXTS = [
    ("vect(-0.5, 0.25, -1)", "vect(-0.5, 0.25, -1)"),
    ("ramp(64, -0.5, 0.5)", "ramp(64, -0.5, 0.5)"),
    ("sine(64, -1, 0, 2)", "sine(64, -1, 0, 2)"),
]


@pytest.mark.parametrize("call,listed", FUNCTION_TEXTS, ids=[c for c, _ in FUNCTION_TEXTS])
def test_the_index_lists_the_call_with_its_minus_signs(tmp_path, call, listed):
    sections = _image(tmp_path, f"wave w = {call};\nplayWave(w);\n", CORVAN)
    index = json.loads(sections[".waveforms"][1])["waveforms"]
    assert index[-1]["function"] == listed
