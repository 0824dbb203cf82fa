"""Images of whole compiles (source file in, ELF file out, through the
compiler facade) read by readers we did not write: pyelftools and readelf
for the container, Python's struct, zlib and json for the metadata."""
import json
import os
import struct
import subprocess
import zlib

import pytest
from elftools.elf.elffile import ELFFile

if not os.environ.get("QORVEX_CADL_COMPILE"):
    # Run by its own ctest entry (cadl_compile_image_tests), which names the program.
    pytest.skip("QORVEX_CADL_COMPILE names the compile program (set by ctest)", allow_module_level=True)

RUN_TIMEOUT_S = 60
DEVICES = [1, 2, 4, 8, 16, 32]
PACKED_VERSION = 386048378
BITSTREAM = {1: 38322, 2: 68841, 4: 38322, 8: 68491, 16: 69072, 32: 69072}
TAG = {1: b"vorn", 4: b"vorn", 2: b"mosk", 8: b"tald", 16: b"tald", 32: b"tald"}
TARGET = {1: "vornik", 4: "vornik", 2: "mosket", 8: "taldor", 16: "taldor", 32: "taldor"}
METADATA = [".text", ".filename", ".c", ".asm", ".linenr", ".nodes", ".channels", ".timing", ".waveforms",
            ".arguments", ".version_json", ".version_bin"]
PROGRAM = "var a;\nconst b;\ncvar c;\nstring s;\nwave w;\n"


def _compile(tmp_path, source, device=2, *options, name="program.elf"):
    src = tmp_path / "program.seqc"
    src.write_bytes(source.encode())
    out = tmp_path / name
    out.parent.mkdir(parents=True, exist_ok=True)
    result = subprocess.run([os.environ["QORVEX_CADL_COMPILE"], str(device), str(src), str(out), *options],
                            capture_output=True, timeout=RUN_TIMEOUT_S, check=False)
    return result, src, out


def _compiled(tmp_path, source=PROGRAM, device=2, *options, name="program.elf"):
    result, src, out = _compile(tmp_path, source, device, *options, name=name)
    assert result.returncode == 0, result.stderr.decode()
    return src, out


def _sections(path):
    with open(path, "rb") as f:
        elf = ELFFile(f)
        return {s.name: s.data() for s in elf.iter_sections() if s.name}, [s.name for s in elf.iter_sections()]


@pytest.mark.parametrize("device", DEVICES)
def test_sections_come_in_order_with_the_version_of_the_device(tmp_path, device):
    _, out = _compiled(tmp_path, PROGRAM, device)
    data, order = _sections(out)
    metadata = [name for name in order if name in METADATA]
    assert metadata == METADATA
    compiler, tag, bitstream, zero = struct.unpack("<I4sII", data[".version_bin"])
    assert (compiler, tag, bitstream, zero) == (PACKED_VERSION, TAG[device], BITSTREAM[device], 0)
    version = json.loads(data[".version_json"])
    assert version == {"compiler": str(PACKED_VERSION), "target": TARGET[device], "bitstream": str(BITSTREAM[device])}
    assert data[".timing"] == b""
    assert struct.unpack("<II", data[".channels"]) == (0, 0)
    assert data[".nodes"] == b""
    assert ".required_sample_rate" not in data


@pytest.mark.parametrize("device", DEVICES)
def test_readelf_agrees_on_the_sections(tmp_path, device):
    _, out = _compiled(tmp_path, PROGRAM, device)
    result = subprocess.run(["readelf", "-S", "-W", str(out)], capture_output=True, text=True, timeout=RUN_TIMEOUT_S,
                            check=True)
    assert "Warning" not in result.stderr
    _, order = _sections(out)
    listed = [line.split("]", 1)[1].split()[0] for line in result.stdout.splitlines()
              if line.strip().startswith("[") and "]" in line and not line.strip().startswith("[Nr]")]
    assert [name for name in listed if name != "NULL"] == [name for name in order if name]


def test_text_line_table_and_sources(tmp_path):
    source = "var a;\r\nconst b;\r\n"
    src, out = _compiled(tmp_path, source, 2, name="sub/dir/program.elf")
    data, _ = _sections(out)
    assert data[".filename"] == b"program.elf"
    assert data[".c"] == source.encode()
    words = struct.unpack(f"<{len(data['.text']) // 4}I", data[".text"])
    table = struct.unpack(f"<{len(data['.linenr']) // 4}I", data[".linenr"])
    rows = [table[i:i + 4] for i in range(0, len(table), 4)]
    assert len(rows) == len(words)
    assert [r[0] for r in rows] == list(range(len(words)))
    assert all(r[0] == r[1] for r in rows)
    assert [r[2] for r in rows] == sorted(set(r[2] for r in rows))
    assert all(r[3] == 0 for r in rows)
    listing = data[".asm"].decode()
    # Without plays the default play configuration is set first.
    assert [line.strip() for line in listing.splitlines()] == ["cwvf 5242816", "wwvf", "nop", "end"]
    arguments = json.loads(data[".arguments"])
    assert arguments == {"destination": str(out), "source": str(src), "waves": ""}


def test_compressed_sources_inflate_to_the_source(tmp_path):
    source = PROGRAM + "// a comment line that compresses well\n" * 40
    _, out = _compiled(tmp_path, source, 16, "compress")
    data, _ = _sections(out)
    assert zlib.decompress(data[".c"]) == source.encode()
    # Default play configuration, then the ready report of Brisk targets.
    assert zlib.decompress(data[".asm"]).decode().split() == ["cwvf", "5242816", "st", "R0,", "146", "wwvf", "nop",
                                                              "end"]


def test_required_sample_rate_only_when_the_program_reads_it(tmp_path):
    _, out = _compiled(tmp_path, PROGRAM + "DEVICE_SAMPLE_RATE;\n", 2, "rate=2.4e9")
    data, order = _sections(out)
    assert struct.unpack("<f", data[".required_sample_rate"]) == struct.unpack("<f", struct.pack("<f", 2.4e9))
    assert order.index(".channels") < order.index(".required_sample_rate") < order.index(".timing")
    _, out = _compiled(tmp_path, PROGRAM, 2, "rate=2.4e9", name="without.elf")
    data, _ = _sections(out)
    assert ".required_sample_rate" not in data


def test_timing_graph_is_json_when_asked_for(tmp_path):
    _, out = _compiled(tmp_path, PROGRAM, 8, "timing")
    data, _ = _sections(out)
    timing = json.loads(data[".timing"])
    assert timing


def _nested_branches(depth):
    return "var a = 1;\n" + "".join(f"if (a > {k}) {{\n  a = a + 1;\n" for k in range(depth)) + "}\n" * depth


def _timing_scope_names(timing):
    """The full scope name of every element: each "scopes" entry is its last
    part below the entry its "parent" indexes."""
    scopes = []
    for entry in timing["scopes"]:
        parent = entry["parent"]
        scopes.append(entry["name"] if parent == "" else scopes[int(parent)] + ":" + entry["name"])
    return scopes, [scopes[int(e["scope"])] for e in timing["elements"]]


def test_timing_names_each_scope_once_and_grows_linearly_with_depth(tmp_path):
    sizes = {}
    for depth in (40, 80):
        _, out = _compiled(tmp_path, _nested_branches(depth), 8, "timing", name=f"d{depth}.elf")
        data, _ = _sections(out)
        timing = json.loads(data[".timing"])
        scopes, names = _timing_scope_names(timing)
        assert len(scopes) == len(set(scopes)), "a scope written twice"
        assert names and all(name.startswith(scopes[0]) for name in names)
        assert max(name.count(":") for name in names) >= depth
        sizes[depth] = len(data[".timing"])
    assert sizes[80] < 2.2 * sizes[40], sizes


def test_waveform_inputs_are_listed(tmp_path):
    wave = tmp_path / "ramp.bin"
    wave.write_bytes(struct.pack("<4H", 0, 4, 8, 12))
    _, out = _compiled(tmp_path, PROGRAM, 1, f"wave={wave}")
    data, _ = _sections(out)
    assert json.loads(data[".arguments"])["waves"] == [str(wave)]


@pytest.mark.parametrize("source", ["var a;\nvar a;\n", "var a */\n", "undeclared;\n"])
def test_a_failed_compile_writes_no_image(tmp_path, source):
    result, _, out = _compile(tmp_path, source, 2)
    assert result.returncode == 1
    assert b"Compiler Error (line: " in result.stderr
    assert not out.exists()


def test_json_sections_stay_utf8_when_a_wave_name_is_not(tmp_path):
    # A legal file name that is no UTF-8 (as os.fsdecode would hand it over),
    # in a folder whose name is no UTF-8 either.
    folder = os.fsencode(tmp_path) + b"/waves\xff"
    os.mkdir(folder)
    with open(folder + b"/w\xe9.csv", "wb") as f:
        f.write(b"0.5\n-0.5\n" * 16)
    src = tmp_path / "program.seqc"
    src.write_bytes(b'playWave("w\xe9");\n')
    out = tmp_path / "program.elf"
    result = subprocess.run([os.environ["QORVEX_CADL_COMPILE"], b"16", bytes(src), bytes(out), b"timing",
                             b"wave=" + folder], capture_output=True, timeout=RUN_TIMEOUT_S, check=False)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    data, _ = _sections(out)
    sections = {name: json.loads(data[name].decode("utf-8")) for name in (".timing", ".waveforms", ".arguments")}
    # The name still found its file: its samples are in the image.
    assert any(name.startswith(".wf_") for name in data)
    entry = sections[".waveforms"]["waveforms"][0]
    assert entry["name"] == "w\ufffd" and entry["filename"].endswith("/waves\ufffd/w\ufffd.csv")
    assert sections[".arguments"]["waves"] == [os.fsdecode(folder).replace("\udcff", "\ufffd")]
    assert any('playWave(w\ufffd)' == e["code"] for e in sections[".timing"]["elements"])
