"""Doubling series over every construct of the language: for each, programs
whose size n doubles, each compiled in a child process under a CPU-time and
an address-space limit. A series passes when the compile's CPU time (best of
a few runs) grows at most 2.2 times per doubling over the series (one
doubling of a busy machine may show up to 1.5 times that) and its memory at
most linearly, until a limit of the compiler refuses the program within both
bounds; the series ends at the first refusal. A series compiled with the
timing analysis must also never need the analysis's work limit.

    cadl_doubling.py <compile program> [--long] [--only NAME]

prints the table; the test runs a short form of the same series."""
import argparse
import os
import sys
import tempfile

from bounded_compile import compile_bounded

TIME_RATIO = 2.2
# Times below this are start-up and noise: their ratios say nothing.
JUDGED_CPU_S = 0.1
# One doubling of a busy machine may look slower than it is; the series as
# a whole must stay within TIME_RATIO per doubling, a single doubling within
# this much more.
SINGLE_DOUBLING_SLACK = 1.5
# Memory above the start-up's: allowed to grow linearly, with room for the
# allocator's steps.
MEMORY_RATIO = 2.2
JUDGED_MEMORY_KIB = 32 << 10
# Sources larger than this measure the parser's reading, not the construct.
MAX_SOURCE_BYTES = 8 << 20
CPU_LIMIT_S = 60
ADDRESS_SPACE = 3 << 30


def lines(n, line):
    return "".join(line.format(k=k) for k in range(n))


def binary_call_tree(n, prelude, leaf):
    # f(k) calls f(k-1) twice: n leaf calls for n a power of two.
    depth = max(n.bit_length() - 1, 0)
    out = prelude + f"void f0() {{ {leaf} }}\n"
    for d in range(1, depth + 1):
        out += f"void f{d}() {{ f{d - 1}(); f{d - 1}(); }}\n"
    return out + f"f{depth}();\n"


def call_tree(n):
    return binary_call_tree(n, "", "setUserReg(0, 1);")


def empty_call_tree(n):
    return binary_call_tree(n, "cvar c = 0;\n", "c = c + 1;")


def switch(n, selector):
    head = "var a = getUserReg(0);\n" if selector == "a" else "cvar k = 3;\n"
    return head + f"switch ({selector}) {{\n" + lines(n, "case {k}: wait(1);\n") + "}\n"


def nested_whiles(n):
    # Run-time loops, each level's code joined into the one around it.
    return "var a = getUserReg(0);\n" + lines(n, "while (a > {k}) {{\na = a - 1;\nsetUserReg(1, a);\n") + "}\n" * n


def nested_switches(n):
    return "var a = getUserReg(0);\n" + lines(n, "switch (a) {{\ncase {k}: a = a + 1;\ndefault:\n") + "a = 0;\n" + \
        "}\n" * n


def function_chain(n):
    # Each definition calls the one before: n nested inlinings.
    out = "void f0() { setUserReg(0, 1); }\n"
    for k in range(1, n):
        out += f"void f{k}() {{ f{k - 1}(); }}\n"
    return out + f"f{n - 1}();\n"


def nested_definitions(n):
    # A declaration in every level of nested blocks.
    return "var a = getUserReg(0);\n" + lines(n, "if (a > {k}) {{\nvar v{k} = a + {k};\nsetUserReg(1, v{k});\n") + \
        "}\n" * n


def nested_ifs(n):
    # Each level on run-time data forks every path through the ones around it.
    return "var a = getUserReg(0);\n" + lines(n, "if (a > {k}) {{\na = a + 1;\n") + "}\n" * n


# name: (source of size n, first size of the short form, doublings in the short form)
CONSTRUCTS = {
    "for_empty": (lambda n: f"cvar i;\nfor (i = 0; i < {n}; i++) {{\n}}\n", 4096, 3),
    "while_cvar": (lambda n: f"cvar i = 0;\nwhile (i < {n}) {{\n  i = i + 1;\n}}\n", 4096, 3),
    "do_while": (lambda n: f"cvar i = 0;\ndo {{\n  i++;\n}} while (i < {n});\n", 4096, 3),
    "nested_loops": (lambda n: f"cvar i;\ncvar j;\nfor (i = 0; i < {n}; i++) {{\n  for (j = 0; j < 64; j++) {{\n"
                     "  }\n}\n", 128, 3),
    "loop_emitting": (lambda n: f"cvar i;\nfor (i = 0; i < {n}; i++) {{\n  setUserReg(0, i);\n}}\n", 4096, 3),
    "nested_emitting": (lambda n: f"cvar i;\ncvar j;\nfor (i = 0; i < {n}; i++) {{\n  for (j = 0; j < 64; j++) {{"
                        "\n    setUserReg(0, j);\n  }\n}\n", 64, 3),
    "while_true_var_switch": (lambda n: "var a = getUserReg(0);\ncvar c = 0;\nwhile (c < " + str(n) + ") {\n"
                              "  c++;\n  switch (a) {\n  case 0: setUserReg(1, 0);\n  case 1: setUserReg(1, 1);\n"
                              "  }\n}\n", 256, 3),
    "play_loop": (lambda n: f"wave w = ones(32);\ncvar i;\nfor (i = 0; i < {n}; i++) {{\n  playWave(w);\n}}\n",
                  2048, 3),
    "waveform_per_pass": (lambda n: f"cvar i;\nfor (i = 0; i < {n}; i++) {{\n  playWave(ones(32) * (i / {n}.0));\n}}\n",
                          1024, 3),
    "repeat_var": (lambda n: "var a = 0;\n" + lines(n, "repeat (3) {{ a = a + {k}; }}\n"), 256, 3),
    "statements": (lambda n: "var a = 0;\n" + lines(n, "a = a + 1;\n"), 1024, 3),
    "declarations": (lambda n: lines(n, "cvar c{k} = {k};\n"), 2048, 3),
    "expression": (lambda n: "cvar c = " + " + ".join(["1"] * n) + ";\n", 64, 3),
    "nested_parentheses": (lambda n: "cvar c = " + "(" * n + "1" + ")" * n + ";\n", 16, 3),
    "call_tree": (call_tree, 128, 3),
    "empty_call_tree": (empty_call_tree, 512, 3),
    "calls": (lambda n: "var f(var x) { return x + 1; }\nvar a = 0;\n" + lines(n, "a = f(a);\n"), 256, 3),
    "switch_const": (lambda n: switch(n, "k"), 1024, 3),
    "switch_var": (lambda n: switch(n, "a"), 256, 3),
    "string_append": (lambda n: 'string s = "";\n' + lines(n, 's = s + "abcdefgh";\n') + "info(s);\n", 2048, 3),
    "string_doubling": (lambda n: f'string s = "ab";\ncvar i;\nfor (i = 0; i < {n}; i++) {{\n  s = s + s;\n}}\n',
                        4, 3),
    "wave_ones": (lambda n: f"playWave(ones({n}));\n", 1 << 16, 3),
    "wave_join": (lambda n: "wave w = ones(1024);\nplayWave(join(" + ", ".join(["w"] * n) + "));\n", 16, 3),
    "wave_functions": (lambda n: f"playWave(add(sine({n}, 1, 0, 3), gauss({n}, 1, {n // 2}, {n // 8})));\n",
                       1 << 16, 3),
    "wave_add_inputs": (lambda n: "wave w = ones(65536);\nplayWave(add(" + ", ".join(["w"] * n) + "));\n", 16, 3),
    "filter_taps": (lambda n: f"playWave(filter(ones({n}), vect(1), ones(4096)));\n", 256, 3),
    "filter_square": (lambda n: f"playWave(filter(ones({n}), vect(1), ones({n})));\n", 1024, 3),
    "wave_declarations": (lambda n: lines(n, "wave w{k} = ones(32) * {k};\n") + "playWave(w0);\n", 256, 3),
    # Nesting depth; the parser refuses about 500 levels.
    "nested_whiles": (nested_whiles, 60, 3),
    "nested_switches": (nested_switches, 60, 3),
    # Past about 80 levels the simulation ends at its own bound of a million
    # instructions, with a warning; the parser refuses about 500.
    "nested_if_timing": (nested_ifs, 60, 3),
    # Messages: formatted in a loop, a wide format, many values, a long value.
    "message_loop": (lambda n: f'cvar i;\nfor (i = 0; i < {n}; i++) {{\n  info("%1000d", i);\n}}\n', 256, 3),
    "message_width": (lambda n: f'info("%{n}d", 1);\n', 4096, 3),
    "message_values": (lambda n: 'info("' + "%d " * n + '", ' + ", ".join(str(k) for k in range(n)) + ");\n", 256, 3),
    "message_long_value": (lambda n: f'string s = "' + "x" * n + '";\ninfo("%s", s);\n', 4096, 3),
    # Built-ins with many or large arguments.
    "vect_values": (lambda n: "playWave(vect(" + ", ".join(["0.5"] * n) + "));\n", 1024, 3),
    "wait_large": (lambda n: f"wait({n});\nplayZero({n * 16});\n", 1 << 16, 3),
    # Calls with arguments, nested definitions.
    "calls_with_arguments": (lambda n: "var f(var x, var y, var z) { return x + y - z; }\nvar a = 0;\n" +
                             lines(n, "a = f(a, {k}, a);\n"), 256, 3),
    "function_chain": (function_chain, 32, 3),
    "nested_definitions": (nested_definitions, 60, 3),
    # Wave files (made beside the program): played, or only lying in the folder.
    "wave_files_played": (lambda n: lines(n, 'playWave("f{k}");\n'), 32, 3),
    "wave_files_unused": (lambda n: "playWave(ones(64));\n", 32, 3),
    "wave_file_samples": (lambda n: 'playWave("big");\n', 1 << 16, 3),
}


def _csv_files(n, folder):
    for k in range(n):
        with open(os.path.join(folder, f"f{k}.csv"), "w") as f:
            f.write(f"{k / n}\n" * 64)


def _big_csv(n, folder):
    with open(os.path.join(folder, "big.csv"), "w") as f:
        f.write("0.25\n" * n)


# Files a series needs beside its program: (n, folder) -> writes them.
WAVE_FILES = {"wave_files_played": _csv_files, "wave_files_unused": _csv_files, "wave_file_samples": _big_csv}
# Compile options of a series; the others compile without any.
OPTIONS = {"nested_if_timing": ("timing",)}
# The timing analysis's work limit: a series that needs it grows too fast.
TIMING_WORK_LIMIT = "Warning: timing analysis stopped after"


def measure(program, source, repeats, options=(), files=None, n=0):
    """The best (least CPU) of a few runs; a run too short to be judged, or
    one that was refused or failed, is not repeated. files(n, folder) writes
    the wave files the program reads."""
    if files is not None:
        with tempfile.TemporaryDirectory(prefix="cadl_doubling_waves_") as folder:
            files(n, folder)
            return measure(program, source, repeats, (*options, f"wave={folder}"))
    best = None
    for _ in range(repeats):
        run = compile_bounded(program, source, cpu_s=CPU_LIMIT_S, address_space=ADDRESS_SPACE, options=options)
        if best is None or run.cpu_s < best.cpu_s:
            best = run
        if run.returncode != 0 or run.cpu_s < JUDGED_CPU_S / 2:
            break
    return best


def series(program, name, start, doublings, repeats=3):
    build = CONSTRUCTS[name][0]
    rows = []
    n = start
    for _ in range(doublings + 1):
        source = build(n)
        if len(source) > MAX_SOURCE_BYTES:
            break
        run = measure(program, source, repeats, OPTIONS.get(name, ()), WAVE_FILES.get(name), n)
        rows.append((n, run))
        if run.returncode != 0:
            break
        n *= 2
    return rows


def problems(name, rows, baseline_kib, slack=1.0):
    """What is wrong with a series: runs that passed a bound or failed
    otherwise than by a limit, and doublings that grew too fast. slack
    widens the time bound of the series for a busy machine."""
    found = []
    for n, run in rows:
        if run.over_time:
            found.append(f"{name} n={n}: passed the CPU limit")
        elif run.out_of_memory or (run.returncode != 0 and not run.refused_by_limit):
            found.append(f"{name} n={n}: failed without a limit's message (rc {run.returncode}): "
                         f"{run.stderr[-300:]}")
        elif TIMING_WORK_LIMIT in run.stderr:
            found.append(f"{name} n={n}: the timing analysis stopped at its work limit")
    compiled = [(n, run) for n, run in rows if run.returncode == 0]
    judged = [(n, run) for n, run in compiled if run.cpu_s >= JUDGED_CPU_S]
    if len(judged) >= 2:
        (n1, a), (n2, b) = judged[0], judged[-1]
        doublings = (n2 // n1).bit_length() - 1
        if b.cpu_s > a.cpu_s * TIME_RATIO ** doublings * slack:
            found.append(f"{name}: CPU {a.cpu_s:.3f} s at n={n1}, {b.cpu_s:.3f} s at n={n2}")
    for (n1, a), (n2, b) in zip(judged, judged[1:]):
        if b.cpu_s > a.cpu_s * TIME_RATIO * SINGLE_DOUBLING_SLACK * slack:
            found.append(f"{name}: CPU {a.cpu_s:.3f} s at n={n1}, {b.cpu_s:.3f} s at n={n2} (one doubling)")
    for (n1, a), (n2, b) in zip(compiled, compiled[1:]):
        grown_a, grown_b = a.peak_kib - baseline_kib, b.peak_kib - baseline_kib
        if grown_b >= JUDGED_MEMORY_KIB and grown_b > MEMORY_RATIO * max(grown_a, JUDGED_MEMORY_KIB // 2):
            found.append(f"{name}: memory {a.peak_kib} KiB at n={n1}, {b.peak_kib} KiB at n={n2}")
    return found


_baselines = {}


def baseline(program):
    """Peak memory of a compile of almost nothing (measured once)."""
    if program not in _baselines:
        _baselines[program] = compile_bounded(program, "var a;\n").peak_kib
    return _baselines[program]


def table(name, rows):
    out = []
    for i, (n, run) in enumerate(rows):
        ratio = f"{run.cpu_s / rows[i - 1][1].cpu_s:5.2f}" if i and rows[i - 1][1].cpu_s > 0 else "   - "
        outcome = "ok" if run.returncode == 0 else ("refused: " + (run.errors[0] if run.errors else run.stderr[-120:]))
        out.append(f"{name:24} {n:>10} {run.cpu_s:9.3f} {ratio} {run.peak_kib // 1024:7} MiB  {outcome}")
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--long", action="store_true", help="double until refused (at most 14 times)")
    parser.add_argument("--only")
    args = parser.parse_args()
    base = baseline(args.program)
    failures = []
    print(f"{'construct':24} {'n':>10} {'cpu s':>9} ratio {'peak':>11}  outcome")
    for name, (_, start, doublings) in CONSTRUCTS.items():
        if args.only and name != args.only:
            continue
        rows = series(args.program, name, start, 14 if args.long else doublings)
        print("\n".join(table(name, rows)), flush=True)
        failures += problems(name, rows, base)
    print("\n".join(failures) if failures else "every series within its bounds")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
