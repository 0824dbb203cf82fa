"""Compiled-program images read by independent ELF readers (pyelftools,
readelf, eu-readelf) and by our own reader (cadl-elfdump): they must agree
on header, sections, segments and bytes, and the images must keep the
layout and contents instruments rely on."""
import hashlib
import json
import os
import re
import struct
import subprocess
import zlib

import pytest
from elftools.elf.elffile import ELFFile

if not os.environ.get("QORVEX_ELF_SAMPLES"):
    # Run by its own ctest entry (cadl_elf_oracle_tests), which names the programs.
    pytest.skip("QORVEX_ELF_SAMPLES names the sample-image program (set by ctest)", allow_module_level=True)

RUN_TIMEOUT_S = 60
SAMPLES = ["absolute_1", "absolute_4_compressed", "mapped_2", "mapped_8", "mapped_16", "mapped_32_compressed"]
PACKED_VERSION = 23 << 24 | 2 << 16 | 41338
BITSTREAM = {1: 38322, 2: 68841, 4: 38322, 8: 68491, 16: 69072, 32: 69072}
TAG = {1: b"vorn", 4: b"vorn", 2: b"mosk", 8: b"tald", 16: b"tald", 32: b"tald"}
TARGET = {1: "vornik", 4: "vornik", 2: "mosket", 8: "taldor", 16: "taldor", 32: "taldor"}
METADATA = [".text", ".filename", ".c", ".asm", ".linenr", ".nodes", ".channels"]
TRAILER = [".timing", ".waveforms", ".arguments", ".version_json", ".version_bin"]


def _program(variable):
    program = os.environ.get(variable)
    if not program or not os.path.exists(program):
        pytest.fail(f"{variable} must name the program (set by ctest)")
    return program


def _run(*args):
    return subprocess.run(list(args), capture_output=True, timeout=RUN_TIMEOUT_S, check=False)


@pytest.fixture(scope="module")
def samples(tmp_path_factory):
    directory = tmp_path_factory.mktemp("elf_samples")
    result = _run(_program("QORVEX_ELF_SAMPLES"), str(directory))
    assert result.returncode == 0, result.stderr
    manifest = json.loads((directory / "manifest.json").read_text())
    return {entry["name"]: (directory / entry["file"], entry) for entry in manifest}


def _ours(path):
    result = _run(_program("QORVEX_ELFDUMP"), str(path))
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def _section_bytes(path, name):
    with open(path, "rb") as f:
        elf = ELFFile(f)
        section = elf.get_section_by_name(name)
        assert section is not None, name
        return section.data()


@pytest.mark.parametrize("name", SAMPLES)
def test_pyelftools_and_our_reader_agree(samples, name):
    path, _ = samples[name]
    ours = _ours(path)
    with open(path, "rb") as f:
        elf = ELFFile(f)
        h = elf.header
        assert ours["header"]["type"] == {"ET_EXEC": 2}[h["e_type"]]
        assert h["e_machine"] == "EM_NONE" and ours["header"]["machine"] == 0
        assert h["e_ident"]["EI_CLASS"] == "ELFCLASS32" and h["e_ident"]["EI_DATA"] == "ELFDATA2LSB"
        assert h["e_ident"]["EI_OSABI"] == "ELFOSABI_SYSV"
        for ours_key, key in [("entry", "e_entry"), ("phoff", "e_phoff"), ("shoff", "e_shoff"), ("flags", "e_flags"),
                              ("ehsize", "e_ehsize"), ("phentsize", "e_phentsize"), ("phnum", "e_phnum"),
                              ("shentsize", "e_shentsize"), ("shnum", "e_shnum"), ("shstrndx", "e_shstrndx")]:
            assert ours["header"][ours_key] == h[key], key
        sections = list(elf.iter_sections())
        assert len(sections) == len(ours["sections"])
        for theirs, mine in zip(sections, ours["sections"]):
            assert theirs.name == mine["name"]
            assert theirs["sh_type"] == {0: "SHT_NULL", 1: "SHT_PROGBITS", 3: "SHT_STRTAB", 8: "SHT_NOBITS"}[mine["type"]]
            for key in ["flags", "addr", "offset", "size", "addralign"]:
                assert theirs["sh_" + key] == mine[key], (mine["name"], key)
            data = b"" if theirs["sh_type"] in ("SHT_NOBITS", "SHT_NULL") else theirs.data()
            assert hashlib.sha1(data).hexdigest() == mine["sha1"], mine["name"]
        segments = list(elf.iter_segments())
        assert len(segments) == len(ours["segments"])
        for theirs, mine in zip(segments, ours["segments"]):
            assert theirs["p_type"] == "PT_LOAD" and mine["type"] == 1
            for key in ["offset", "vaddr", "paddr", "filesz", "memsz", "flags", "align"]:
                assert theirs["p_" + key] == mine[key], key


def _readelf_sections(text):
    rows = []
    for line in text.splitlines():
        m = re.match(r"\s*\[\s*(\d+)\]\s+(\S*)\s+(NULL|PROGBITS|STRTAB|NOBITS)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+"
                     r"([0-9a-f]+)\s+([0-9a-f]+)\s+([A-Z]*)\s+(\d+)\s+(\d+)\s+(\d+)\s*$", line)
        if m:
            rows.append({"name": m.group(2), "type": m.group(3), "addr": int(m.group(4), 16),
                         "offset": int(m.group(5), 16), "size": int(m.group(6), 16), "addralign": int(m.group(11))})
    return rows


def _readelf_segments(text):
    rows = []
    for line in text.splitlines():
        m = re.match(r"\s*LOAD\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)"
                     r"\s+([RWE ]+?)\s+0x([0-9a-f]+)\s*$", line)
        if m:
            rows.append({"offset": int(m.group(1), 16), "vaddr": int(m.group(2), 16), "paddr": int(m.group(3), 16),
                         "filesz": int(m.group(4), 16), "memsz": int(m.group(5), 16),
                         "flags": (4 if "R" in m.group(6) else 0) | (1 if "E" in m.group(6) else 0),
                         "align": int(m.group(7), 16)})
    return rows


TYPE_NAMES = {0: "NULL", 1: "PROGBITS", 3: "STRTAB", 8: "NOBITS"}


@pytest.mark.parametrize("reader", ["readelf", "eu-readelf"])
@pytest.mark.parametrize("name", SAMPLES)
def test_binutils_and_elfutils_read_the_same_tables(samples, name, reader):
    path, _ = samples[name]
    ours = _ours(path)
    result = _run(reader, "-W", "-S", "-l", str(path))
    assert result.returncode == 0, result.stderr
    assert result.stderr == b"", result.stderr
    text = result.stdout.decode()
    sections = _readelf_sections(text)
    assert [s["name"] for s in sections] == [s["name"] for s in ours["sections"]]
    for theirs, mine in zip(sections, ours["sections"]):
        assert theirs["type"] == TYPE_NAMES[mine["type"]]
        for key in ["addr", "offset", "size", "addralign"]:
            assert theirs[key] == mine[key], (mine["name"], key)
    segments = _readelf_segments(text)
    assert len(segments) == len(ours["segments"])
    for theirs, mine in zip(segments, ours["segments"]):
        for key in theirs:
            assert theirs[key] == mine[key], key


@pytest.mark.parametrize("name", SAMPLES)
def test_layout_rules(samples, name):
    path, entry = samples[name]
    ours = _ours(path)
    size = os.path.getsize(path)
    header = ours["header"]
    assert header["phoff"] == 52 and header["shstrndx"] == 1
    assert header["entry"] == entry["load_address"]
    assert header["shoff"] % 4 == 0 and header["shoff"] + 40 * header["shnum"] == size, "section table last"
    sections = ours["sections"]
    names = [s["name"] for s in sections]
    expected_tail = METADATA + ([".required_sample_rate"] if entry["sample_rate_section"] else []) + TRAILER
    assert names[:2] == ["", ".shstrtab"]
    first_text = names.index(".text")
    assert names[first_text:] == expected_tail
    assert all(n.startswith(".wf_") or n.startswith(".dd_") for n in names[2:first_text])
    segment_end = 0
    for segment in ours["segments"]:
        if segment["align"] > 1:
            assert segment["offset"] % segment["align"] == segment["vaddr"] % segment["align"]
        segment_end = max(segment_end, segment["offset"] + segment["filesz"])

    def holds(segment, s):
        if segment["align"] < s["addralign"]:
            return False
        if not segment["vaddr"] <= s["addr"] <= s["addr"] + s["size"] <= segment["vaddr"] + segment["memsz"]:
            return False
        if s["type"] == 8:
            return True
        return (segment["offset"] <= s["offset"] <= s["offset"] + s["size"] <= segment["offset"] + segment["filesz"]
                and s["offset"] - segment["offset"] == s["addr"] - segment["vaddr"])

    for s in sections:
        if s["flags"] & 2:
            assert any(holds(segment, s) for segment in ours["segments"]), s["name"]
    for s in sections:
        if not s["flags"] & 2 and s["name"]:
            assert s["addr"] == 0 and s["offset"] >= segment_end, s["name"]
    text = next(s for s in sections if s["name"] == ".text")
    assert text["flags"] == 6 and text["addralign"] == 64 and text["addr"] == entry["load_address"]
    assert ours["segments"][-1]["flags"] == 5 and ours["segments"][-1]["vaddr"] == entry["load_address"]


@pytest.mark.parametrize("name", SAMPLES)
def test_waveform_sections(samples, name):
    path, entry = samples[name]
    ours = _ours(path)
    by_name = {s["name"]: s for s in ours["sections"]}
    waves = entry["waveforms"]
    if entry["mode"] == "mapped":
        expected = [w["name"] for w in sorted(waves, key=lambda w: w["index"])]
    else:
        expected = [w["name"] for w in sorted(waves, key=lambda w: w["address"]) if w["used"] and w["length"] > 0]
    assert [n[4:] for n in ours["waveform_sections"]] == expected
    for w in waves:
        section = by_name.get(".wf_" + w["name"])
        if w["name"] not in expected:
            assert section is None
            continue
        if w["placeholder"]:
            assert section["type"] == 8 and section["addr"] == w["address"] and section["size"] == w["size"]
            continue
        assert section["type"] == 1 and section["addr"] == w["address"]
        assert _section_bytes(path, ".wf_" + w["name"]) == bytes.fromhex(w["bytes"])
    dd = {n[4:]: s for n, s in by_name.items() if n.startswith(".dd_")}
    if entry["mode"] == "mapped":
        assert not dd
    else:
        assert set(dd) == {"w_second", "w_far"}, "back-to-back waveforms get no gap section"
        assert dd["w_second"]["size"] == 64, "a 100-byte gap at alignment 64"
        assert _section_bytes(path, ".dd_w_far") == bytes(dd["w_far"]["size"])


@pytest.mark.parametrize("name", SAMPLES)
def test_metadata_sections(samples, name):
    path, entry = samples[name]
    read = lambda n: _section_bytes(path, n)
    words = lambda n: list(struct.unpack("<%dI" % (len(read(n)) // 4), read(n)))
    assert words(".text") == entry["words"]
    source, listing = read(".c"), read(".asm")
    if entry["compressed"]:
        assert source[:2] == b"\x78\xda", "zlib at level 9"
        source, listing = zlib.decompress(source), zlib.decompress(listing)
    assert source.decode() == entry["source"] and listing.decode() == entry["listing"]
    assert read(".filename") == os.path.basename(entry["elf_file_name"]).encode()
    assert words(".linenr") == [0, 0, 2, 2, 1, 1, 3, 3, 2, 2, 4, 4]
    assert words(".nodes") == [16, 1, 24, 2]
    assert words(".channels") == [0xfffffffe, 1]
    assert read(".timing") == b""
    assert json.loads(read(".waveforms")) == {"waveforms": []}
    arguments = read(".arguments").decode()
    assert arguments.endswith("\n") and arguments.count("\n") == 1
    assert "\\/tmp\\/out\\/" in arguments, "slashes escaped as the property-tree writer does"
    args = json.loads(arguments)
    assert args["destination"] == entry["elf_file_name"] and args["source"] == "prog.cadl"
    device = entry["device_type"]
    assert args["waves"] == (["waves/a.csv", "b.txt"] if device == 32 else "")
    version = json.loads(read(".version_json"))
    expected_version = {"compiler": str(PACKED_VERSION), "target": TARGET[device],
                        "bitstream": str(BITSTREAM[device])}
    if entry["trigger_mode"]:
        expected_version["external_triggering"] = {1: "dio", 2: "varsel"}[entry["trigger_mode"]]
    if entry["required_options"]:
        expected_version["required_options"] = sorted(entry["required_options"])
    assert version == expected_version
    assert list(version) == list(expected_version), "key order"
    raw = read(".version_bin")
    assert len(raw) == 16
    assert struct.unpack("<I", raw[:4])[0] == PACKED_VERSION and raw[4:8] == TAG[device]
    assert struct.unpack("<II", raw[8:]) == (BITSTREAM[device], 0)
    if entry["sample_rate_section"]:
        assert struct.unpack("<f", read(".required_sample_rate")) == (pytest.approx(entry["sample_rate"]),)


def test_missing_section_is_refused_by_name(samples):
    path, _ = samples["mapped_8"]
    result = _run(_program("QORVEX_ELFDUMP"), str(path), ".required_sample_rate")
    assert result.returncode == 1
    assert b"section '.required_sample_rate' not found" in result.stderr


@pytest.mark.parametrize("name", ["absolute_1", "mapped_16"])
def test_model_runs_the_image_words(samples, name):
    path, entry = samples[name]
    vornik = ["--vornik"] if entry["device_type"] in (1, 4) else []
    result = _run(_program("QORVEX_MODEL_RUN"), str(path), *vornik, "--steps", "7")
    assert result.returncode == 0, result.stderr
    run = json.loads(result.stdout)
    # addi R1, R0, 5; st R1, 34; jmp 0 -- an endless loop cut at the step limit.
    assert run == {"finished": False, "steps": 7, "trace": [["st", 34, 5], ["st", 34, 5]]}


def _shared_name_image(sections, name_length):
    """An image whose sections all bear one long name."""
    names = b"\0" + b"n" * name_length + b"\0"
    shoff = (52 + len(names) + 3) // 4 * 4
    image = bytearray(shoff + 40 * sections)
    image[0:7] = b"\x7fELF\x01\x01\x01"
    struct.pack_into("<HHII", image, 16, 2, 0xF3, 1, 0)
    struct.pack_into("<I", image, 32, shoff)
    struct.pack_into("<HHHHHH", image, 40, 52, 0, 0, 40, sections, 1)
    image[52:52 + len(names)] = names
    for i in range(1, sections):
        offset, size = (52, len(names)) if i == 1 else (52, 0)
        struct.pack_into("<II8xII", image, shoff + 40 * i, 1, 3 if i == 1 else 1, offset, size)
    return bytes(image)


def _dump_peak_kib(path, out):
    """cadl-elfdump PATH > OUT; its resident high-water mark in KiB."""
    with open(out, "wb") as sink:
        process = subprocess.Popen([_program("QORVEX_ELFDUMP"), str(path)], stdout=sink, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(process.pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0, process.stderr.read()
    return usage.ru_maxrss


def test_dump_memory_stays_near_the_image_when_names_are_shared(tmp_path):
    # 500 sections naming one 32 KiB string: the dump is 16 MB of text, but
    # it is written section by section, never held whole. The child's mark
    # may include what the starting Python process held, so it is compared
    # with the dump of a small image started the same way.
    small = tmp_path / "small.elf"
    small.write_bytes(_shared_name_image(8, 16))
    path = tmp_path / "shared.elf"
    path.write_bytes(_shared_name_image(500, 32768))
    baseline = _dump_peak_kib(small, tmp_path / "small.json")
    peak = _dump_peak_kib(path, tmp_path / "dump.json")
    dump = json.loads((tmp_path / "dump.json").read_text())
    assert len(dump["sections"]) == 500
    assert all(s["name"] == "n" * 32768 for s in dump["sections"][1:])
    assert peak - baseline < 4 * 1024, f"peak {peak} KiB, {baseline} KiB for a small image"
