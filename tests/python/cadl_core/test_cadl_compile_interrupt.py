"""Ctrl-C in every phase of a compile: a program that spends seconds in the
parse, the evaluation, the waveform generation, the reading of a wave file or
the making of its image is interrupted in that phase (half a second into it, the
image as soon as it begins); the compile must end within a
second of the signal, and a compile made afterwards in the same process must
give the image one made before gave. The compile runs in
cadl_interrupt_cli, whose SIGINT handler sets the flag its cancel callback
reads, as the library's callers do."""
import json
import os
import signal
import subprocess
import sys

import pytest

if not os.environ.get("QORVEX_CADL_INTERRUPT"):
    pytest.skip("QORVEX_CADL_INTERRUPT names the interrupt program (set by ctest)", allow_module_level=True)

PROGRAM = os.environ.get("QORVEX_CADL_INTERRUPT")
READY_TIMEOUT_S = 60.0
INTO_CALL_S = 0.5
EXIT_TIMEOUT_S = 120.0
# From the signal to the end of the compile, measured by the compile's process.
INTERRUPT_BOUND_MS = 1000


def parse(work):
    # Fifteen MiB of statements: the parse alone takes seconds.
    return "var a = 0;\n" + "a = a + 1;\n" * 1400000


def evaluation(work):
    # A hundred thousand compile-time passes of thirty statements.
    return ("cvar i;\ncvar j;\ncvar s = 0;\nfor (i = 0; i < 100; i++) {\n  for (j = 0; j < 1000; j++) {\n"
            + "    s = s + 1;\n" * 30 + "  }\n}\n")


def waveform_generation(work):
    return "playWave(randomGauss(40000000, 0, 0.1) + sine(40000000, 1, 0, 3));\n"


def csv_file_loading(work):
    # 240 MB of amplitudes, one a line.
    with open(os.path.join(work, "long.csv"), "wb") as f:
        for _ in range(60):
            f.write(b"0.25\n0.5\n" * 400000)
    return "playWave(\"long\");\n"


def raw_file_loading(work):
    # 512 MiB of sample words (sparse: no disk): seconds of decoding.
    with open(os.path.join(work, "long.wave"), "wb") as f:
        f.truncate(512 << 20)
    return "playWave(\"long\");\n"


def image_writing(work):
    # An 80 MB image: its samples encoded, its bytes laid out and written.
    return "playWave(zeros(40000000));\n"


PHASES = [parse, evaluation, waveform_generation, csv_file_loading, raw_file_loading, image_writing]
# Said "waiting" once the program is compiled, as its image is being made.
AFTER_COMPILE = {image_writing}


def first_line(child, timeout):
    # Read on a helper thread so that the wait is bounded.
    import threading
    lines = []
    reader = threading.Thread(target=lambda: lines.append(child.stdout.readline()), daemon=True)
    reader.start()
    reader.join(timeout)
    return lines[0] if lines else None


@pytest.mark.parametrize("phase", PHASES, ids=[p.__name__ for p in PHASES])
def test_ctrl_c_ends_the_compile_in_every_phase(tmp_path, phase):
    waves = tmp_path / "waves"
    waves.mkdir()
    source = tmp_path / "long.seqc"
    source.write_text(phase(str(waves)))
    at = ["at=image"] if phase in AFTER_COMPILE else []
    child = subprocess.Popen([PROGRAM, "1", str(source), f"wave={waves}", *at], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert (first_line(child, READY_TIMEOUT_S) or "").strip() == "waiting", child.stderr.read()
        # The image of a compiled program is made in about half a second on a
        # quick machine: the signal goes as soon as the child says it is in
        # that phase, the others take seconds.
        with pytest.raises(subprocess.TimeoutExpired):
            child.wait(timeout=0.0 if phase in AFTER_COMPILE else INTO_CALL_S)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=EXIT_TIMEOUT_S)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 0, err
    result = json.loads(out.strip().splitlines()[-1])
    assert result["outcome"] == "interrupted", result
    assert 0 <= result["ms_after_signal"] < INTERRUPT_BOUND_MS, result
    assert result["same_after"], result
