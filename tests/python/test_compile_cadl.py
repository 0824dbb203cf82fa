"""compile_cadl: keyword options and their messages, the forms of the
options argument, and (with the compiler built) the image and result."""
import io

import pytest
from elftools.elf.elffile import ELFFile

PROGRAM = "var a;\nconst b;\ncvar c;\nstring s;\nwave w;\n"


@pytest.mark.parametrize("devtype, kwargs, message", [
    ("Corvan8", {}, "'samplerate' is mandatory for Corvan."),
    ("Corvan8", {"samplerate": 2400000000}, "'samplerate' must be a floating point value."),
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
    with pytest.raises(TypeError):
        core.compile_cadl(PROGRAM, "VarnLI", "", -1)
    with pytest.raises(TypeError):
        core.compile_cadl(PROGRAM, "VarnLI", samplerate=object())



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
