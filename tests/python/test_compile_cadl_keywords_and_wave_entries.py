"""compile_cadl's keyword values as a user hands them over (paths as bytes or
path objects, integers of any size, values JSON has no form for), and wave
folder entries that are no regular files: each is taken as its str form or
refused with the option's name, and an entry that cannot be read as a wave
says why instead of blocking the compile or reading without end."""
import os
import pathlib
import threading

import numpy
import pytest

PROGRAM = 'playWave("w");\n'
SMALL_PROGRAM = "var a = 1;\n"
CSV = "0.1\n0.2\n0.3\n0.4\n" * 8


@pytest.fixture
def wave_folder(tmp_path):
    folder = tmp_path / "waves"
    folder.mkdir()
    return folder


def compile_vl(core, folder, **kwargs):
    return core.compile_cadl(PROGRAM, "VarnLI", wavepath=folder, **kwargs)


@pytest.mark.parametrize("as_given", [str, os.fsencode, pathlib.Path], ids=["str", "bytes", "Path"])
def test_a_wave_path_is_taken_as_str_bytes_or_path(core, wave_folder, as_given):
    (wave_folder / "w.csv").write_text(CSV)
    elf, extra = compile_vl(core, as_given(str(wave_folder)))
    assert elf.startswith(b"\x7fELF")
    assert "does not exist" not in extra["messages"]


def test_a_wave_path_in_bytes_that_is_no_utf8_keeps_its_bytes(core, tmp_path):
    folder = os.fsencode(str(tmp_path)) + b"/w\xe9ves"
    os.mkdir(folder)
    with open(folder + b"/w.csv", "w") as f:
        f.write(CSV)
    elf, _ = core.compile_cadl(PROGRAM, "VarnLI", wavepath=folder)
    assert elf.startswith(b"\x7fELF")


@pytest.mark.parametrize("key, value", [
    ("filename", object()),
    ("waveforms", 1j),
])
def test_keyword_values_json_has_no_form_for_name_their_option(core, key, value):
    with pytest.raises(TypeError, match=f"'{key}' must be a str, bytes, path, number or None"):
        core.compile_cadl("", "VarnLI", **{key: value})


@pytest.mark.parametrize("rate", [2**64, -2**63 - 1, 10**400, numpy.uint64(2**64 - 1)], ids=repr)
def test_a_sample_rate_past_64_bits_is_refused_naming_the_value(core, rate):
    with pytest.raises(core.errors.InvalidArgumentError, match="'samplerate' must be") as raised:
        core.compile_cadl(SMALL_PROGRAM, "Corvan8", samplerate=rate)
    assert repr(rate) in str(raised.value)


@pytest.mark.parametrize("rate", [2_400_000_000, numpy.int64(2_000_000_000), 2.4e9])
def test_a_sample_rate_in_range_compiles(core, rate):
    elf, _ = core.compile_cadl(SMALL_PROGRAM, "Corvan8", samplerate=rate)
    assert elf.startswith(b"\x7fELF")


def make_fifo(path):
    os.mkfifo(path)


def make_zero_link(path):
    os.symlink("/dev/zero", path)


def make_folder(path):
    os.mkdir(path)


@pytest.mark.parametrize("make, kind", [
    (make_fifo, "a FIFO"),
    (make_zero_link, "a character device"),
    (make_folder, "a folder"),
], ids=["fifo", "dev-zero-link", "folder"])
@pytest.mark.parametrize("named", [False, True], ids=["in-folder", "named-in-waveforms"])
def test_a_wave_entry_that_is_no_regular_file_says_why(core, wave_folder, make, kind, named):
    make(str(wave_folder / "w.csv"))
    result = {}

    def run():
        try:
            extra = {"waveforms": "w.csv"} if named else {}
            result["value"] = compile_vl(core, str(wave_folder), **extra)
        except Exception as error:  # noqa: BLE001 - the test looks at what it is
            result["error"] = error

    worker = threading.Thread(target=run, daemon=True)
    worker.start()
    worker.join(60)
    if worker.is_alive():
        # Unblock a compile stuck opening the FIFO before failing.
        if make is make_fifo:
            with open(wave_folder / "w.csv", "w"):
                pass
        pytest.fail("the compile did not end")
    error = result.get("error")
    assert isinstance(error, core.errors.CoreError), result
    text = str(error)
    assert "waveform 'w' does not exist" in text
    assert f"w.csv' is {kind}, not a regular file" in text
