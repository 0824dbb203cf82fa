"""Compiles that would run away end early, in bounded time and memory (the
compile runs as a child process under an address-space limit): a
compile-time loop that never ends, inside other compile-time loops, ends at
its first error ("too many iterations", or "program is too large" once its
code passes any instruction memory); waveforms beyond the compiler's sample
memory are refused before their samples are made."""
import os
import resource
import subprocess

import pytest

if not os.environ.get("QORVEX_CADL_COMPILE"):
    # Run by its own ctest entry (cadl_compile_image_tests), which names the program.
    pytest.skip("QORVEX_CADL_COMPILE names the compile program (set by ctest)", allow_module_level=True)

RUN_TIMEOUT_S = 120
# One runaway loop unrolls to its limit in about 0.6 GB; each further pass of
# an enclosing loop would add as much again.
ADDRESS_SPACE_LIMIT = 2 << 30
TOO_MANY = ("too many iterations to unroll this loop, use a const variable for infinite loop or a var variable "
            "for this many iterations")

RUNAWAY = "cvar k = 0;\nwhile (k >= 0) {\n  k = k + 1;\n  setUserReg(0, k);\n}\n"
# Its code passes the largest instruction memory long before the loop passes
# its own limit: the program-size limit is checked as the passes add up.
TOO_LARGE = "program is too large to fit into memory - has 32772 instructions, maximum is 32768"
# Without code of its own the same loop runs into its pass limit.
SILENT_RUNAWAY = "cvar k = 0;\nwhile (k >= 0) {\n  k = k + 1;\n  k = k - 0;\n}\n"


def _sanitized(program):
    # An address-sanitized build reserves terabytes of address space up front.
    with open(program, "rb") as f:
        return b"__asan_init" in f.read()


def _compile(tmp_path, source, address_space=ADDRESS_SPACE_LIMIT, device="16"):
    program = os.environ["QORVEX_CADL_COMPILE"]
    src = tmp_path / "limits.seqc"
    src.write_text(source)

    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))

    result = subprocess.run([program, device, str(src), str(tmp_path / "limits.elf")], capture_output=True,
                            text=True, timeout=RUN_TIMEOUT_S, check=False,
                            preexec_fn=None if _sanitized(program) else limit)
    assert result.returncode == 1, result.stderr
    assert not (tmp_path / "limits.elf").exists()
    return [text for text in result.stderr.splitlines() if text.startswith("Compiler Error")]


NESTINGS = [
    ("alone", RUNAWAY, 2),
    ("in_for", "cvar i;\nfor (i = 0; i < 12; i++) {\n" + RUNAWAY + "}\n", 4),
    ("in_while_in_for", "cvar i;\ncvar j;\nfor (i = 0; i < 12; i++) {\nj = 0;\nwhile (j < 12) {\nj = j + 1;\n"
     + RUNAWAY + "}\n}\n", 8),
    ("in_repeat", "repeat (12) {\n" + RUNAWAY + "}\n", 3),
    ("in_do_while", "cvar i = 0;\ndo {\ni = i + 1;\n" + RUNAWAY + "} while (i < 12);\n", 5),
]


@pytest.mark.parametrize("label, source, line", NESTINGS, ids=[n[0] for n in NESTINGS])
def test_runaway_inner_loop_ends_the_compile_at_its_first_error(tmp_path, label, source, line):
    assert _compile(tmp_path, source) == [f"Compiler Error (line: {line}): {TOO_LARGE}"]


@pytest.mark.parametrize("label, source, line", NESTINGS[:2], ids=[n[0] for n in NESTINGS[:2]])
def test_runaway_loop_without_code_ends_at_its_pass_limit(tmp_path, label, source, line):
    assert _compile(tmp_path, source.replace(RUNAWAY, SILENT_RUNAWAY)) == [f"Compiler Error (line: {line}): {TOO_MANY}"]


SAMPLE_ADDRESS_SPACE = 768 << 20
# The compiler keeps its waveform samples within half of the address space the
# process may use (and a quarter of the machine's memory, more than that here).
HELD_LIMIT = SAMPLE_ADDRESS_SPACE // 2
# The refused waveform's samples would take more than the address space the
# compile may use; those made before it stay well below. VarnLI: its wave
# memory is not the cache, so only the compiler's own limit stands.
OVER_SAMPLE_MEMORY = [
    # The argument is made before playWave sees it: 900 MB of zeros. (wait,
    # which takes no waveform, refuses the call before making it.)
    ("zeros_refused_before_play", "playWave(zeros(100000000));\n", 1, "zeros", 100000000, 0),
    # A waveform joined with itself 30 times: 8.1 GB.
    ("join_of_30", "wave w = ones(30000000);\nplayWave(join(" + ", ".join(["w"] * 30) + "));\n", 2, "join",
     900000000, 270000000),
    # Two waveforms that fit alone but not together.
    ("sum_of_two", "wave a = ones(40000000);\nplayWave(a);\nplayWave(zeros(30000000));\n", 3, "zeros", 30000000,
     360000000),
]


@pytest.mark.parametrize("label, source, line, function, samples, held", OVER_SAMPLE_MEMORY,
                         ids=[c[0] for c in OVER_SAMPLE_MEMORY])
def test_waveforms_beyond_the_sample_memory_are_refused_before_they_are_made(tmp_path, label, source, line,
                                                                          function, samples, held):
    if _sanitized(os.environ["QORVEX_CADL_COMPILE"]):
        pytest.skip("the sample memory follows the address-space limit, which a sanitized build cannot take")
    errors = _compile(tmp_path, source, address_space=SAMPLE_ADDRESS_SPACE, device="1")
    assert errors == [f"Compiler Error (line: {line}): waveform of {samples} samples x 1 channels in '{function}' "
                      f"needs {9 * samples} bytes of compiler memory; with the {held} bytes that earlier waveforms "
                      f"hold, that exceeds the limit of {HELD_LIMIT} bytes"]


# Every waveform function checks its result against the sample memory before
# it takes the memory. Half of this address space is the compiler's sample
# memory: the input below fits, a second waveform of its size does not (nor
# would its copy fit the address space).
DERIVED_ADDRESS_SPACE = 400 << 20
DERIVED_LIMIT = DERIVED_ADDRESS_SPACE // 2
INPUT = 22000000
HUGE = 100000000
FRESH = ["zeros({n})", "ones({n})", "sine({n}, 1, 0, 3)", "cosine({n}, 1, 0, 3)", "gauss({n}, 50, 10)",
         "drag({n}, 50, 10)", "blackman({n}, 0.16)", "hamming({n})", "hann({n})", "rect({n}, 0.5)", "ramp({n}, 0, 1)",
         "sinc({n}, 10, 3)", "rrc({n}, 10, 0.5)", "chirp({n}, 0.1, 0.2)", "rand({n}, 0, 0.1)",
         "randomGauss({n}, 0, 0.1)", "randomUniform({n})", "marker({n}, 1)", "lfsrGaloisMarker({n}, 1, 184, 1)"]
# (call, samples, channels, function)
DERIVED = [("flip(w)", INPUT, 1, "flip"), ("w * 0.5", INPUT, 1, "scale"), (f"cut(w, 0, {INPUT - 1})", INPUT, 1, "cut"),
           (f"cut(w, {INPUT - 1}, 0)", INPUT, 1, "cut"), ("circshift(w, 5)", INPUT, 1, "circshift"),
           ("filter(vect(1), vect(1), w)", INPUT, 1, "filter"), ("add(w, w)", INPUT, 1, "add"),
           ("multiply(w, w)", INPUT, 1, "multiply"), ("join(w, w)", 2 * INPUT, 1, "join"),
           ("interleave(w, w)", INPUT, 2, "interleave")]


def _size_refusal(line, samples, channels, function, held, limit):
    return (f"Compiler Error (line: {line}): waveform of {samples} samples x {channels} channels in '{function}' "
            f"needs {9 * samples * channels} bytes of compiler memory; with the {held} bytes that earlier waveforms "
            f"hold, that exceeds the limit of {limit} bytes")


@pytest.mark.parametrize("call", FRESH, ids=[c.split("(")[0] for c in FRESH])
def test_every_waveform_function_is_refused_before_its_samples_are_made(tmp_path, call):
    if _sanitized(os.environ["QORVEX_CADL_COMPILE"]):
        pytest.skip("the sample memory follows the address-space limit, which a sanitized build cannot take")
    function = call.split("(")[0]
    errors = _compile(tmp_path, f"playWave({call.format(n=HUGE)});\n", address_space=DERIVED_ADDRESS_SPACE,
                      device="1")
    assert errors == [_size_refusal(1, HUGE, 1, function, 0, DERIVED_LIMIT)]


@pytest.mark.parametrize("call, samples, channels, function", DERIVED, ids=[c[0] for c in DERIVED])
def test_waveforms_made_from_others_are_refused_before_their_copy(tmp_path, call, samples, channels, function):
    if _sanitized(os.environ["QORVEX_CADL_COMPILE"]):
        pytest.skip("the sample memory follows the address-space limit, which a sanitized build cannot take")
    errors = _compile(tmp_path, f"wave w = ones({INPUT});\nplayWave({call});\n", address_space=DERIVED_ADDRESS_SPACE,
                      device="1")
    # filter's coefficients are one waveform of one sample, made before.
    held = 9 * INPUT + (9 if function == "filter" else 0)
    assert errors == [_size_refusal(2, samples, channels, function, held, DERIVED_LIMIT)]
