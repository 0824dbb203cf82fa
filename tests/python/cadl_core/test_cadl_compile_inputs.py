"""Every input of a compile is bounded before it is read: the source, and
wave files of each kind, whether the program plays them or not. Each case
compiles in a child process under an address-space limit that the old
behaviour passed (it read every file whole, and kept each source line as a
string of its own). Files are sparse, so gigabytes cost no disk."""
import os

import pytest

from bounded_compile import compile_bounded

if not os.environ.get("QORVEX_CADL_COMPILE"):
    # Run by its own ctest entry (cadl_compile_image_tests), which names the program.
    pytest.skip("QORVEX_CADL_COMPILE names the compile program (set by ctest)", allow_module_level=True)

PROGRAM = os.environ.get("QORVEX_CADL_COMPILE")
MAX_SOURCE_BYTES = 16 << 20
MAX_WAVE_FILE_BYTES = 2 << 30
ADDRESS_SPACE = 1 << 30


def sparse(path, size):
    with open(path, "wb") as f:
        f.truncate(size)
    return str(path)


def test_a_source_of_empty_lines_at_the_limit_compiles_in_a_small_multiple_of_its_size():
    # Each line was kept as a string for an annotation that is off: 16 MiB
    # of newlines took 1.15 GiB.
    last = "wait(1);\n"
    run = compile_bounded(PROGRAM, "\n" * (MAX_SOURCE_BYTES - len(last)) + last, address_space=512 << 20)
    assert run.returncode == 0, run.stderr[-1000:]
    assert run.errors == []


def test_a_source_one_byte_beyond_the_limit_is_refused_before_it_is_read():
    run = compile_bounded(PROGRAM, "\n" * (MAX_SOURCE_BYTES + 1), address_space=512 << 20)
    assert run.returncode == 1, run.stderr[-1000:]
    assert f"is {MAX_SOURCE_BYTES + 1} bytes long, more than the limit of {MAX_SOURCE_BYTES} bytes for a program's " \
           "source" in run.stderr, run.stderr[-1000:]


@pytest.mark.parametrize("name", ["stray.wave", "stray.bin", "stray.csv"])
def test_a_wave_file_the_program_never_plays_is_never_read(tmp_path, name):
    # Every file of the wave folder was read whole and decoded at every
    # compile: 1 GiB ended in bad_alloc, whatever the program played.
    sparse(tmp_path / name, 1 << 30)
    run = compile_bounded(PROGRAM, "playWave(ones(64));\n", address_space=ADDRESS_SPACE,
                          options=(f"wave={tmp_path}",))
    assert run.returncode == 0, run.stderr[-1000:]


@pytest.mark.parametrize("name", ["big.wave", "big.bin", "big.csv", "big.txt"])
def test_a_played_wave_file_beyond_the_limit_is_refused_with_its_name_before_it_is_read(tmp_path, name):
    path = sparse(tmp_path / name, MAX_WAVE_FILE_BYTES + 1)
    run = compile_bounded(PROGRAM, "playWave(\"big\");\n", address_space=ADDRESS_SPACE, options=(f"wave={path}",))
    assert not run.out_of_memory, run.stderr[-1000:]
    assert run.errors == [f"Compiler Error (line: 1): wave file '{path}' is {MAX_WAVE_FILE_BYTES + 1} bytes, more "
                          f"than the limit of {MAX_WAVE_FILE_BYTES} bytes for a wave file"], run.stderr[-1000:]


def test_a_raw_wave_file_whose_samples_pass_the_sample_memory_is_refused_before_it_is_read(tmp_path):
    # At the file limit: its samples would take 9 GiB of compiler memory.
    path = sparse(tmp_path / "big.wave", MAX_WAVE_FILE_BYTES)
    run = compile_bounded(PROGRAM, "playWave(\"big\");\n", address_space=ADDRESS_SPACE, options=(f"wave={path}",))
    assert not run.out_of_memory, run.stderr[-1000:]
    assert len(run.errors) == 1 and run.errors[0].startswith(
        f"Compiler Error (line: 1): waveform of {MAX_WAVE_FILE_BYTES // 2} samples x 1 channels in 'wave file "
        f"'{path}'' needs {9 * MAX_WAVE_FILE_BYTES // 2} bytes of compiler memory"), run.stderr[-1000:]


def test_a_played_raw_wave_file_is_read_in_pieces(tmp_path):
    # 64 MiB of words: the samples (288 MiB) and no copy of the file beside them.
    path = sparse(tmp_path / "w.wave", 64 << 20)
    run = compile_bounded(PROGRAM, "playWave(\"w\");\n", device=1, address_space=ADDRESS_SPACE,
                          options=(f"wave={path}",))
    assert not run.out_of_memory, run.stderr[-1000:]
    assert run.returncode in (0, 1), run.stderr[-1000:]
