"""compile_cadl: keyword options and their messages, the forms of the
options argument, and (with the compiler built) the image and result."""
import io

import pytest
from elftools.elf.elffile import ELFFile

PROGRAM = "var a;\nconst b;\ncvar c;\nstring s;\nwave w;\n"


@pytest.mark.parametrize("devtype, kwargs, message", [
    ("Corvan8", {}, "'samplerate' is mandatory for Corvan."),
    ("Corvan8", {"samplerate": "2.4e9"}, "'samplerate' must be a floating point value."),
    ("Corvan8", {"samplerate": True}, "'samplerate' must be a floating point value."),
    ("Corvan8", {"samplerate": 0}, "'samplerate' must be a positive finite value."),
    ("Corvan8", {"samplerate": -1}, "'samplerate' must be a positive finite value."),
    ("Corvan8", {"samplerate": -2.4e9}, "'samplerate' must be a positive finite value."),
    ("Corvan8", {"samplerate": 1e400}, "'samplerate' must be a finite number."),
    ("Corvan8", {"samplerate": float("nan")}, "'samplerate' must be a finite number."),
    ("VarnLI", {"samplrate": 1.0}, "Unknown keyword argument 'samplrate'."),
    ("VarnLI", {"sequencer": "sg", "wavepat": "x"}, "Unknown keyword argument 'wavepat'."),
    ("VarnLI", {"waveforms": "../secret.csv"}, "Waveform file '../secret.csv' is outside the wave folder."),
    ("VarnLI", {"waveforms": "a.csv;sub/../../b.csv"}, "Waveform file 'sub/../../b.csv' is outside the wave folder."),
    ("VarnLI", {"waveforms": "/etc/passwd"}, "Waveform file '/etc/passwd' is outside the wave folder."),
    ("VarnLI", {"samplerate": 1.0}, "'samplerate' is relevant for Corvan only."),
    ("VarnLI", {"sequencer": 2}, "'sequencer' must be one of 'qa', 'sg', or 'auto'."),
    ("BriskQC", {"sequencer": "auto"}, "Unsupported device or sequencer type (BriskQC, sequencer: auto)."),
    ("VarnLI", {"waveforms": ["a.csv"]}, "'waveforms' must be a string."),
    ("VarnLI", {"filename": None}, "'filename' must be a valid string."),
])
def test_option_errors(core, devtype, kwargs, message):
    with pytest.raises(core.errors.CoreError) as error:
        core.compile_cadl(PROGRAM, devtype, **kwargs)
    assert message in str(error.value)


@pytest.mark.parametrize("options, error", [(None, TypeError), (5, TypeError), ([1], RuntimeError)])
def test_options_that_are_no_text(core, options, error):
    with pytest.raises(error):
        core.compile_cadl(PROGRAM, "VarnLI", options)


def test_negative_index_and_unserialisable_keyword(core):
    with pytest.raises(core.errors.CoreError) as error:
        core.compile_cadl(PROGRAM, "VarnLI", "", -1)
    assert "'index' must be a non-negative integer." in str(error.value)
    with pytest.raises(TypeError):
        core.compile_cadl(PROGRAM, "VarnLI", samplerate=object())


@pytest.mark.parametrize("samplerate", [2400000000, 2.4e9, 1])
def test_whole_and_fractional_sample_rates_are_rates(core, samplerate):
    elf, extra = core.compile_cadl(PROGRAM, "Corvan8", samplerate=samplerate)
    assert len(elf) > 0 and extra["messages"] == ""


# Texts with bytes that are no UTF-8 (a lone lead or continuation byte, a cut
# sequence, an overlong form, a surrogate), in a message of a compile that
# succeeds and in a syntax error that fails it.
BAD_TEXTS = [b"\xff", b"\x80", b"a\xc3", b"\xe2\x82", b"\xc0\xaf", b"\xed\xa0\x80", b"ok \xf4\x90\x80\x80 ok"]


@pytest.mark.parametrize("text", BAD_TEXTS, ids=lambda t: t.hex())
def test_text_that_is_no_utf8_reaches_python_replaced(core, text):
    # Python's own decoder is the oracle: one U+FFFD per maximal ill-formed part.
    replaced = text.decode("utf-8", "replace")
    _, extra = core.compile_cadl(b'wait(1);\ninfo("' + text + b'");\n', "VarnLI")
    assert f"Info (line: 2): {replaced}" in extra["messages"]
    with pytest.raises(core.errors.CoreError) as error:
        core.compile_cadl(b'wait(1);\nwait(1) "' + text + b'";\n', "VarnLI")
    assert f"(line: 2): syntax error, unexpected '\"{replaced}\"'" in str(error.value)


def test_missing_wave_folder_is_named_as_a_folder_in_every_compile(core, tmp_path, capfd):
    missing = tmp_path / "no-such-folder"
    _, extra = core.compile_cadl(PROGRAM, "VarnLI", wavepath=str(missing))
    assert extra["messages"] == f"Warning: wave folder '{missing}' does not exist\n"
    with pytest.raises(core.errors.CoreError) as error:
        core.compile_cadl('playWave("w");\n', "VarnLI", wavepath=str(missing))
    assert f"Warning: wave folder '{missing}' does not exist" in str(error.value)
    assert "does not exist" not in capfd.readouterr().err
    # A named wave file that is missing, by its extension.
    (tmp_path / "waves").mkdir()
    _, extra = core.compile_cadl(PROGRAM, "VarnLI", wavepath=str(tmp_path / "waves"), waveforms="gone.csv")
    assert extra["messages"] == f"Warning: wave file '{tmp_path / 'waves' / 'gone.csv'}' does not exist\n"



@pytest.mark.parametrize("options, maxelfsize", [("", 0x10000000), ("ME", 0x80000000), (["MF", "ME"], 0x80000000),
                                                 (("ME",), 0x80000000), (b"ME\n", 0x80000000), ((), 0x10000000)])
def test_result_of_a_corvan_compile(core, options, maxelfsize):
    elf, extra = core.compile_cadl(PROGRAM, "Corvan8", options, 0, samplerate=2.4e9, sequencer="Sg")
    assert isinstance(elf, bytes) and len(elf) % 4 == 0
    assert set(extra) == {"messages", "maxelfsize"}
    assert extra["maxelfsize"] == maxelfsize
    sections = list(ELFFile(io.BytesIO(elf)).iter_sections())
    assert ".text" in [s.name for s in sections]
    assert sections[-1].name == ".version_bin" and len(sections[-1].data()) == 16


def test_compile_error_is_wrapped(core):
    with pytest.raises(core.errors.CoreError) as error:
        core.compile_cadl("this is not cadl", "VarnLI")
    assert str(error.value).startswith("Compilation failed: ") or "Compilation failed: " in str(error.value)


@pytest.mark.parametrize("devtype, kwargs, tag", [("VarnLI", {}, b"vorn"), ("Corvan8", {"samplerate": 2.4e9}, b"mosk"),
                                                  ("BriskQC", {"sequencer": "qa"}, b"tald"),
                                                  ("BriskQC", {"sequencer": "SG"}, b"tald")])
def test_version_record_names_the_target(core, devtype, kwargs, tag):
    elf, _ = core.compile_cadl(PROGRAM, devtype, **kwargs)
    version = ELFFile(io.BytesIO(elf)).get_section_by_name(".version_bin").data()
    assert len(version) == 16
    assert version[4:8] == tag
    assert int.from_bytes(version[8:12], "little") != 0 and version[12:16] == bytes(4)


@pytest.mark.parametrize("source, message", [
    # One truth rule: the constant's whole number, so 0.5 is false for && as for if.
    ("setUserReg(0, 0.5 && 1);\nif (0.5) { setUserReg(1, 1); }\n", None),
    ("setUserReg(0, 1e10 && 1);\n", "'&&' can't take 1e+10 as a truth value"),
    ("setUserReg(0, 1e10 ? 1 : 0);\n", "'?:' can't take 1e+10 as a truth value"),
    ("if (1e10) { setUserReg(0, 1); }\n", "'if' can't take 1e+10 as a truth value"),
])
def test_a_constant_has_one_truth_and_an_untakeable_one_is_named(core, source, message):
    if message is None:
        core.compile_cadl(source, "VarnLI")
        return
    with pytest.raises(core.errors.CoreError) as error:
        core.compile_cadl(source, "VarnLI")
    assert message in str(error.value)
    assert "bad numeric conversion" not in str(error.value)


@pytest.mark.parametrize("source", ["\ufeffvar a = 1;\nsetUserReg(0, a);\n", b"\xef\xbb\xbfwait(1);\n"],
                         ids=["str", "bytes"])
def test_a_byte_order_mark_before_the_program_is_skipped(core, source):
    elf, extra = core.compile_cadl(source, "VarnLI")
    assert elf and extra["messages"] == ""


# Work refused before it is done: a message past its limit, a waveform built
# only to be refused by a built-in that takes numbers (both said at their line).
@pytest.mark.parametrize("program, message", [
    ('wait(1);\ninfo("' + "x" * 65537 + '");\n',
     "Compiler Error (line: 2): info: the message is 65537 bytes long, more than the limit of 65536 bytes"),
    ('wait(1);\nerror("%s!", "' + "y" * 65536 + '");\n',
     "Compiler Error (line: 2): error: the message is 65537 bytes long, more than the limit of 65536 bytes"),
    ("wait(1);\nwait(zeros(100000000));\n",
     "Compiler Error (line: 2): function 'wait' expects a single const, cvar or var argument"),
], ids=["info_text", "error_formatted", "wait_waveform"])
def test_refused_before_the_work(core, program, message):
    with pytest.raises(core.errors.CoreError) as error:
        core.compile_cadl(program, "VarnLI")
    assert message in str(error.value)


def test_a_message_at_its_limit_compiles(core):
    _, extra = core.compile_cadl('info("' + "z" * 65536 + '");\n', "VarnLI")
    assert extra["messages"] == "Info (line: 1): " + "z" * 65536 + "\n"


def test_a_value_past_32_bits_is_said_as_written_and_what_it_became(core):
    _, extra = core.compile_cadl("var v = 4294967296;\nvar w = -2147483649;\n", "VarnLI")
    assert extra["messages"] == (
        "Warning (line: 1): value 4294967296 is out of range for 32 bits, clamped to 2147483647\n"
        "Warning (line: 2): value -2147483649 is out of range for 32 bits, clamped to -2147483648\n")
