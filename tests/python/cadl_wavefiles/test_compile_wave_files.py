"""compile_cadl with a wave directory of CSV files: waveform functions and
CSV waveforms played with playWave, the ".wf_" samples (pyelftools) against
numpy's values, the ".waveforms" index through json, a bad CSV file as a
compile error naming it, and one compile through the C library's
qxAPICompileCadl (ctypes)."""
import ctypes
import io
import json
import os

import numpy as np
import pytest
from elftools.elf.elffile import ELFFile

N = 64
T = np.arange(N, dtype=float)
PAIR = [0.9 * np.sin(2 * np.pi * T / N), np.linspace(-1, 1, N)]
SINGLE = np.cos(2 * np.pi * 3 * T / N) * 0.5
GAUSS = np.exp(-(T - 32) ** 2 / (2 * 8.0 ** 2))
PROGRAM = 'wave g = gauss(64, 32, 8);\nplayWave("pair");\nplayWave("single");\nplayWave(g);\n'
# (device name, compile_cadl keywords, sample bits of the encoding)
DEVICES = [("VarnLI", {}, 14), ("BriskSG8", {}, 16)]


@pytest.fixture
def wave_dir(tmp_path):
    directory = tmp_path / "waves"
    directory.mkdir()
    # Two columns: one channel per column; full precision, as a user's tool writes them.
    (directory / "pair.csv").write_text("".join(f"{a:.17g},{b:.17g}\n" for a, b in zip(*PAIR)))
    # One column with a header comment and a comment after a value.
    lines = ["% exported samples"] + [f"{v:.17g}" for v in SINGLE]
    lines[5] += " % peak"
    (directory / "single.csv").write_text("\r\n".join(lines) + "\r\n")
    return directory


def _sections(elf):
    image = ELFFile(io.BytesIO(elf))
    return {s.name: s.data() for s in image.iter_sections() if s.name}


def _decode(data, bits):
    words = np.frombuffer(data, dtype="<i2").astype(int)
    # Vornik words hold 14 sample bits above two marker bits.
    return (words >> 2) / 8191.0 if bits == 14 else words / 32767.0


def _compile(core, devtype, kwargs, directory, program=PROGRAM):
    return core.compile_cadl(program, devtype, wavepath=str(directory), **kwargs)


@pytest.mark.parametrize("devtype,kwargs,bits", DEVICES, ids=[d[0] for d in DEVICES])
def test_csv_and_function_waveforms_are_in_the_image_as_numpy_computes_them(core, wave_dir, devtype, kwargs, bits):
    elf, _ = _compile(core, devtype, kwargs, wave_dir)
    sections = _sections(elf)
    lsb = 1 / 8191.0 if bits == 14 else 1 / 32767.0
    pair = _decode(sections[".wf_pair"], bits)
    assert pair.size == 2 * N
    for channel, want in enumerate(PAIR):
        np.testing.assert_allclose(pair[channel::2], want, rtol=0, atol=lsb)
    np.testing.assert_allclose(_decode(sections[".wf_single"], bits), SINGLE, rtol=0, atol=lsb)
    index = json.loads(sections[".waveforms"])["waveforms"]
    generated = [entry for entry in index if entry["function"] == "gauss(64, 32, 8)"]
    assert len(generated) == 1
    np.testing.assert_allclose(_decode(sections[".wf_" + generated[0]["name"]], bits), GAUSS, rtol=0, atol=lsb)

    assert {".wf_" + entry["name"] for entry in index} == {n for n in sections if n.startswith(".wf_")}
    by_name = {entry["name"]: entry for entry in index}
    assert list(by_name["pair"]) == ["name", "filename", "function", "channels", "marker_bits", "length",
                                     "timestamp", "play_config"]
    assert by_name["pair"]["filename"] == str(wave_dir / "pair.csv")
    assert (by_name["pair"]["function"], by_name["pair"]["channels"], by_name["pair"]["marker_bits"],
            by_name["pair"]["length"], by_name["pair"]["timestamp"]) == ("", "2", "0;0", str(N), "0000000000000000")
    assert (by_name["single"]["channels"], by_name["single"]["length"]) == ("1", str(N))
    assert generated[0]["filename"] == ""
    assert all(entry["play_config"].isdigit() for entry in index)


# (file content, what the message says about it)
BAD_FILES = [
    ("0.5\nabc\n", "only numerical values are allowed"),
    ("0.1,0.2\n0.3\n", "has an inconsistent number of channels"),
    ("1e999\n", "out of range"),
]


@pytest.mark.parametrize("devtype,kwargs,bits", DEVICES, ids=[d[0] for d in DEVICES])
@pytest.mark.parametrize("content,message", BAD_FILES, ids=["not_a_number", "missing_cell", "out_of_range"])
def test_a_bad_csv_file_fails_the_compile_naming_the_file(core, wave_dir, devtype, kwargs, bits, content, message):
    (wave_dir / "broken.csv").write_text(content)
    with pytest.raises(core.errors.CoreError) as error:
        _compile(core, devtype, kwargs, wave_dir, 'playWave("broken");\n')
    text = str(error.value)
    assert text.startswith("Compilation failed: ")
    assert str(wave_dir / "broken.csv") in text
    assert message in text


def test_an_unused_bad_csv_file_does_not_fail_the_compile(core, wave_dir):
    (wave_dir / "broken.csv").write_text("abc\n")
    elf, _ = _compile(core, "VarnLI", {}, wave_dir)
    assert ".wf_broken" not in _sections(elf)


def test_a_wave_file_name_that_is_no_utf8_is_found_and_indexed_as_utf8(core, wave_dir):
    with open(os.fsencode(wave_dir) + b"/w\xe9.csv", "wb") as f:
        f.write("".join(f"{v:.17g}\n" for v in SINGLE).encode())
    elf, _ = _compile(core, "VarnLI", {}, wave_dir, program=b'playWave("w\xe9");\n')
    sections = _sections(elf)
    np.testing.assert_allclose(_decode(sections[".wf_w\ufffd"], 14), SINGLE, rtol=0, atol=1 / 8191.0)
    entry = json.loads(sections[".waveforms"].decode("utf-8"))["waveforms"][0]
    assert entry["name"] == "w\ufffd" and entry["filename"] == str(wave_dir / "w\ufffd.csv")


class _CompileResult(ctypes.Structure):
    _fields_ = [("elfData", ctypes.POINTER(ctypes.c_uint8)), ("elfSize", ctypes.c_uint32),
                ("messages", ctypes.c_char_p)]


def _capi():
    path = os.environ.get("QORVEX_CAPI_LIBRARY")
    if not path:
        # Run by its own ctest entry (cadl_wave_file_compile_tests), which names the library.
        pytest.skip("QORVEX_CAPI_LIBRARY names the C library (set by ctest)")
    lib = ctypes.CDLL(path)
    lib.qxAPIAllocateCompileResult.restype = ctypes.POINTER(_CompileResult)
    lib.qxAPIDeallocateCompileResult.argtypes = [ctypes.POINTER(_CompileResult)]
    lib.qxAPICompileCadl.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint,
                                     ctypes.c_char_p, ctypes.POINTER(_CompileResult)]
    return lib


def test_the_c_library_compiles_with_the_wave_directory(wave_dir):
    lib = _capi()
    result = lib.qxAPIAllocateCompileResult()
    try:
        parameters = json.dumps({"wavepath": str(wave_dir)}).encode()
        code = lib.qxAPICompileCadl(PROGRAM.encode(), b"VarnLI", b"", 0, parameters, result)
        messages = result.contents.messages.decode() if result.contents.messages else ""
        assert code == 0, messages
        elf = ctypes.string_at(result.contents.elfData, result.contents.elfSize)
    finally:
        lib.qxAPIDeallocateCompileResult(result)
    sections = _sections(elf)
    np.testing.assert_allclose(_decode(sections[".wf_single"], 14), SINGLE, rtol=0, atol=1 / 8191.0)

    (wave_dir / "broken.csv").write_text("0.5\nabc\n")
    result = lib.qxAPIAllocateCompileResult()
    try:
        code = lib.qxAPICompileCadl(b'playWave("broken");\n', b"VarnLI", b"", 0, parameters, result)
        document = json.loads(result.contents.messages.decode())
        assert code != 0 and not result.contents.elfData
    finally:
        lib.qxAPIDeallocateCompileResult(result)
    assert document["messages"].startswith("Error: Compilation failed: ")
    assert str(wave_dir / "broken.csv") in document["messages"]


def test_a_cache_that_cannot_take_the_next_slot_fails_the_compile(core):
    # Seven waveforms streamed in turn through VarnLI's waveform cache.
    lengths = [29696, 43008, 60416, 32768, 9216, 59392, 3072]
    program = "".join(f"wave w{i} = ones({n});\n" for i, n in enumerate(lengths))
    program += "repeat(3) {\n" + "".join(f"playWave(w{i});\n" for i in range(len(lengths))) + "}\n"
    with pytest.raises(core.errors.CoreError) as error:
        core.compile_cadl(program, "VarnLI")
    assert str(error.value).startswith("Compilation failed: ")
    assert "cache memory full" in str(error.value)


def _undecodable_inputs(wave_dir):
    """A wave folder and a wave file whose names are no UTF-8, as bytes."""
    folder = os.fsencode(wave_dir) + b"/sub\xff"
    os.mkdir(folder)
    with open(folder + b"/w\xe9.csv", "wb") as f:
        f.write("".join(f"{v:.17g}\n" for v in SINGLE).encode())
    return folder


@pytest.mark.parametrize("named", ["wavepath", "waveforms"])
def test_paths_that_are_no_utf8_are_taken_as_their_bytes(core, wave_dir, named):
    folder = _undecodable_inputs(wave_dir)
    kwargs = {"wavepath": os.fsdecode(folder), "filename": os.fsdecode(b"out\xe9.elf")}
    if named == "waveforms":
        kwargs = {"wavepath": str(wave_dir), "waveforms": os.fsdecode(b"sub\xff/w\xe9.csv")}
    elf, _ = core.compile_cadl(b'playWave("w\xe9");\n', "VarnLI", **kwargs)
    np.testing.assert_allclose(_decode(_sections(elf)[".wf_w\ufffd"], 14), SINGLE, rtol=0, atol=1 / 8191.0)


@pytest.mark.parametrize("argument", ["code", "devtype", "wavepath"])
def test_a_lone_surrogate_names_its_argument(core, argument):
    arguments = {"code": "wait(1);\n", "devtype": "VarnLI"}
    arguments[argument] = "x\ud800"
    with pytest.raises(core.errors.CoreError) as error:
        core.compile_cadl(**arguments)
    assert f"'{argument}' holds the lone surrogate '\\ud800' at position 1" in str(error.value)


def test_the_c_library_takes_a_wave_path_that_is_no_utf8(wave_dir):
    lib = _capi()
    folder = _undecodable_inputs(wave_dir)
    parameters = b'{"wavepath": "' + folder + b'"}'
    result = lib.qxAPIAllocateCompileResult()
    try:
        code = lib.qxAPICompileCadl(b'playWave("w\xe9");\n', b"VarnLI", b"", 0, parameters, result)
        messages = result.contents.messages.decode() if result.contents.messages else ""
        assert code == 0, messages
        elf = ctypes.string_at(result.contents.elfData, result.contents.elfSize)
    finally:
        lib.qxAPIDeallocateCompileResult(result)
    assert ".wf_w\ufffd" in _sections(elf)


# What the compiler says at the line of the call and refuses before the work
# reaches C callers as it reaches Python.
@pytest.mark.parametrize("program, status, said", [
    (b'wait(1);\ninfo("noted");\n', 0, "Info (line: 2): noted"),
    (b'wait(1);\ninfo("' + b"x" * 65537 + b'");\n', 1,
     "Compiler Error (line: 2): info: the message is 65537 bytes long, more than the limit of 65536 bytes"),
    (b"wait(1);\nwait(zeros(100000000));\n", 1,
     "Compiler Error (line: 2): function 'wait' expects a single const, cvar or var argument"),
], ids=["info_line", "message_limit", "wait_waveform"])
def test_the_c_library_says_what_the_compiler_says(wave_dir, program, status, said):
    lib = _capi()
    result = lib.qxAPIAllocateCompileResult()
    try:
        code = lib.qxAPICompileCadl(program, b"VarnLI", b"", 0, json.dumps({"wavepath": str(wave_dir)}).encode(),
                                    result)
        document = json.loads(result.contents.messages.decode())
    finally:
        lib.qxAPIDeallocateCompileResult(result)
    assert (code != 0) == bool(status)
    assert said in document["messages"]
