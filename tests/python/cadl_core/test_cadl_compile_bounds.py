"""Every compile ends in bounded time and memory: programs that made the
compiler work for hours or take gigabytes are refused at their line by the
limit they pass, or compile in linear time and memory. Each runs as a child
process under a CPU-time and an address-space limit that the old behaviour
passed; then the doubling series of every construct, in a short form
(scripts/cadl-doubling runs the long one)."""
import os

import pytest

import cadl_doubling
from bounded_compile import compile_bounded

if not os.environ.get("QORVEX_CADL_COMPILE"):
    # Run by its own ctest entry (cadl_compile_image_tests), which names the program.
    pytest.skip("QORVEX_CADL_COMPILE names the compile program (set by ctest)", allow_module_level=True)

PROGRAM = os.environ.get("QORVEX_CADL_COMPILE")
CPU_S = 40
ADDRESS_SPACE = 1 << 30


def call_tree(depth, leaf="setUserReg(0, 1);"):
    out = "void f0() { " + leaf + " }\n"
    for d in range(1, depth + 1):
        out += f"void f{d}() {{ f{d - 1}(); f{d - 1}(); }}\n"
    return out + f"f{depth}();\n"


REFUSED = [
    # Two empty loops within their own pass limit: 10^10 passes.
    ("nested_empty_loops",
     "cvar i;\ncvar j;\nfor (i = 0; i < 100000; i++) {\n  for (j = 0; j < 100000; j++) {\n  }\n}\n",
     4, "loops unrolled at compile time take more than 524288 passes in total, use a var variable for this many "
        "iterations"),
    # One statement growing code without end: the nest, the call tree, the
    # run-time switch unrolled by a loop on a true cvar.
    ("unrolled_nest",
     "cvar i;\ncvar j;\nfor (i = 0; i < 1000; i++) {\n  for (j = 0; j < 1000; j++) {\n    setUserReg(0, j);\n"
     "  }\n}\n", 3, "program is too large to fit into memory - has 36000 instructions, maximum is 32768"),
    ("call_tree_30", call_tree(30), 15,
     "program is too large to fit into memory - has 65536 instructions, maximum is 32768"),
    ("while_true_cvar_var_switch",
     "var a = getUserReg(0);\ncvar c = 1;\nwhile (c) {\n  switch (a) {\n  case 0: setUserReg(1, 0);\n"
     "  case 1: setUserReg(1, 1);\n  }\n}\n", 3, "program is too large to fit into memory - has 32772 instructions, "
                                                 "maximum is 32768"),
    # Plays repeated until the loop's own pass limit: seconds and hundreds
    # of megabytes of play records before its message.
    ("play_loop", "cvar i;\nfor (i = 0; i < 1000000; i++) {\n  playWave(ones(32));\n}\n", 2,
     "program records more than 32768 plays, loads and branches while compiling, please reduce complexity"),
    ("while_true_cvar_play", "wave w = ones(32);\ncvar c = 1;\nwhile (c) {\n  playWave(1, w, 2, w);\n}\n", 3,
     "program records more than 32768 plays, loads and branches while compiling, please reduce complexity"),
    # A new waveform every pass.
    ("waveform_per_pass", "cvar i;\nfor (i = 0; i < 1000000; i++) {\n  playWave(ones(32) * (i / 1e6));\n}\n", 3,
     "'scale' would make more than 32768 waveforms in one compile, please reduce complexity"),
    # Two million empty calls: each inlined, with its scope and label.
    ("empty_call_tree_20", call_tree(20, leaf=""), 3,
     "program inlines more than 524288 function calls while compiling, please reduce complexity"),
    # A string doubled 40 times.
    ("string_doubling", 'string s = "ab";\ncvar i;\nfor (i = 0; i < 40; i++) {\n  s = s + s;\n}\n', 4,
     "string of 2097152 characters is too long, maximum is 1048576 characters"),
    # filter's work is the product of its lengths: 8e10 multiply-adds.
    ("filter_square", "playWave(filter(ones(200000), vect(1), ones(200000)));\n", 1,
     "'filter' needs 40000200000 sample operations, with the waveform work done before that exceeds the limit of "
     "268435456 per compile"),
    # A format width is padding made before the message's length is known:
    # a gigabyte of it ended in bad_alloc, a quarter of one cost 520 MiB.
    ("format_width_1g", 'info("%1073741824d", 1);\n', 1,
     "info: the format's widths and values make a message of up to 1073742156 bytes, more than the limit of 65536 "
     "bytes"),
    ("format_width_256m", 'error("%|268435456d|", 1);\n', 1,
     "error: the format's widths and values make a message of up to 268435789 bytes, more than the limit of 65536 "
     "bytes"),
    ("format_precision", 'info("%.10000000f", 1.5);\n', 1,
     "info: the format's widths and values make a message of up to 10000331 bytes, more than the limit of 65536 "
     "bytes"),
    ("format_positional_string", 's' + 'tring s = "' + "x" * 600000 + '";\ninfo("%1% %1%", s);\n', 2,
     "info: the format's widths and values make a message of up to 1800967 bytes, more than the limit of 65536 "
     "bytes"),
    # Messages in a loop: each kept in the instructions, the listing and the
    # messages; 4096 of 60,000 characters ended in bad_alloc.
    ("message_loop", 'cvar i;\nfor (i = 0; i < 4096; i++) {\n  info("%60000d", i);\n}\n', 3,
     "messages of this compile exceed 4194304 characters in total, please reduce complexity"),
]


@pytest.mark.parametrize("label, source, line, message", REFUSED, ids=[c[0] for c in REFUSED])
def test_runaway_work_is_refused_at_its_line_within_bounds(label, source, line, message):
    run = compile_bounded(PROGRAM, source, cpu_s=CPU_S, address_space=ADDRESS_SPACE)
    assert not run.over_time and not run.out_of_memory, run.stderr[-500:]
    assert run.errors == [f"Compiler Error (line: {line}): {message}"], run.stderr[-2000:]


def appended_string(lines):
    return 'string s = "";\n' + 's = s + "abcdefgh";\n' * lines + "setUserReg(0, 1);\n"


def constant_switch(cases):
    return "cvar k = 7;\nswitch (k) {\n" + "".join(f"case {c}: setUserReg(0, {c});\n" for c in range(cases)) + "}\n"


LINEAR = [
    # Every intermediate string was kept: 1.6 GB for 20,000 lines.
    ("string_append_20000", appended_string(20000), 256 << 20),
    # Each case was compared with every earlier one: about a minute for 64,000.
    ("constant_switch_64000", constant_switch(64000), ADDRESS_SPACE),
]


@pytest.mark.parametrize("label, source, address_space", LINEAR, ids=[c[0] for c in LINEAR])
def test_long_programs_of_one_construct_compile_within_bounds(label, source, address_space):
    run = compile_bounded(PROGRAM, source, cpu_s=15, address_space=address_space)
    assert run.returncode == 0, run.stderr[-1000:]


# The short form runs beside other tests on a busy machine: its series may
# take half as long again as the strict bound (scripts/cadl-bounds is strict).
BUSY_SLACK = 1.5


@pytest.mark.parametrize("name", list(cadl_doubling.CONSTRUCTS))
def test_doubling_stays_linear_or_is_refused_by_a_limit(name):
    _, start, doublings = cadl_doubling.CONSTRUCTS[name]
    rows = cadl_doubling.series(PROGRAM, name, start, doublings, repeats=3)
    assert cadl_doubling.problems(name, rows, cadl_doubling.baseline(PROGRAM), BUSY_SLACK) == [], \
        "\n".join(cadl_doubling.table(name, rows))


def test_a_compiles_peak_memory_is_its_own_not_the_test_process():
    # The memory judgements above compare compiles with each other; a test
    # process that has grown must not show up in them.
    small = compile_bounded(PROGRAM, "var a;\n").peak_kib
    held = bytearray(256 << 20)
    held[::4096] = b"\1" * len(held[::4096])  # resident, not just reserved
    assert compile_bounded(PROGRAM, "var a;\n").peak_kib < small + (64 << 10)
    del held
