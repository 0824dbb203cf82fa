"""Compiles the same programs with two builds of cadl_compile_cli, before and
after a change that must not alter the output, and compares per case the
whole image, the exit code and the messages. The programs: the corpus of
cadl_corpus_images.py on its devices with and without timing analysis, the
fuzzer's kept cases, nests of every block construct at many depths, the
doubling table's constructs at their first sizes, and fuzz programs drawn
from a seed.

    cadl_compare_compilers.py <old cli> <new cli> <work dir> [--fuzz N] [--seed S] [--workers W]

Prints the count of cases compared and every difference; exit code 1 when
there is one."""
import argparse
import concurrent.futures
import pathlib
import random
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tools" / "cadl_fuzz"))
sys.path.insert(0, str(HERE.parent / "tests" / "python" / "cadl_core"))

import cadl_compile_fuzz  # noqa: E402
import cadl_corpus_images  # noqa: E402
import cadl_doubling  # noqa: E402

NEST_DEPTHS = [1, 2, 3, 7, 16, 31, 60, 120, 240, 480, 490]
# One level of each nest: its opening and closing text; {k} is the depth.
NESTS = {
    "if": ("if (a > {k}) {{\na = a + 1;\n", "}}\n"),
    "if_else": ("if (a > {k}) {{\na = a + 1;\n", "}} else {{\na = a - {k};\n}}\n"),
    "while": ("while (a > {k}) {{\na = a - 1;\n", "}}\n"),
    "do_while": ("do {{\na = a - 1;\n", "}} while (a > {k});\n"),
    "for": ("for (i = 0; i < 2; i++) {{\na = a + {k};\n", "}}\n"),
    "repeat_var": ("repeat (a) {{\na = a + {k};\n", "}}\n"),
    "block": ("{{\na = a + {k};\n", "}}\n"),
    "switch": ("switch (a) {{\ncase {k}: a = a + 1;\ndefault:\n", "}}\n"),
    "cvar_if": ("if (c > {k}) {{\nsetUserReg(0, {k});\n", "}}\n"),
    "do_if": ("do {{\nif (a == {k}) {{\na = a * 2;\n}}\n", "a = a - 1;\n}} while (a > {k});\n"),
    "mixed": ("if (a > {k}) {{\nwhile (a < {k}) {{\na = a + 1;\n", "}}\n}}\n"),
    "returning": ("if (a > {k}) {{\nsetUserReg(1, {k});\n", "return;\n}}\n"),
}
PRELUDE = "var a = getUserReg(0);\ncvar c = 600;\ncvar i;\n"


def nest(name, depth):
    opening, closing = NESTS[name]
    body = "".join(opening.format(k=k) for k in range(depth)) + "setUserReg(1, a);\nplayZero(64);\n"
    body += "".join(closing.format(k=k) for k in reversed(range(depth)))
    if name == "returning":
        return PRELUDE + "void f() {\n" + body + "}\nf();\n"
    return PRELUDE + body


def cases(fuzz, seed):
    """(name, source bytes, device, options)"""
    for name, source in cadl_corpus_images.programs():
        for device in cadl_corpus_images.DEVICES.values():
            for options in ([], ["timing"]):
                yield f"corpus_{name}_{device}{'_t' if options else ''}", source.encode(errors="surrogateescape"), \
                    device, options
    for name, source, device in cadl_compile_fuzz.fixed_cases():
        yield "kept_" + name, source, device, cadl_compile_fuzz.kept_options(name)
    for name in NESTS:
        for depth in NEST_DEPTHS:
            for device in (2, 16):
                yield f"nest_{name}_{depth}_{device}", nest(name, depth).encode(), device, []
            yield f"nest_{name}_{depth}_t", nest(name, depth).encode(), 2, ["timing"]
    for name, (build, start, _) in cadl_doubling.CONSTRUCTS.items():
        yield f"doubling_{name}_{start}", build(start).encode(), 8, list(cadl_doubling.OPTIONS.get(name, ()))
    rng = random.Random(seed)
    corpus = cadl_compile_fuzz.seeds()
    for k in range(fuzz):
        kind = rng.random()
        if kind < 0.4:
            source = cadl_compile_fuzz.Gen(rng).program().encode()
        elif kind < 0.9:
            source = cadl_compile_fuzz.mutate(rng, rng.choice(corpus), corpus)
        else:
            source = cadl_compile_fuzz.mutate(rng, cadl_compile_fuzz.Gen(rng).program(), corpus)
        device = rng.choice(cadl_compile_fuzz.DEVICES)
        options = [o for o in ("timing", "compress") if rng.random() < 0.3]
        yield f"fuzz_{seed}_{k}", source, device, options


def compile_once(cli, directory, source, device, options):
    directory.mkdir(parents=True, exist_ok=True)
    (directory / "program.cadl").write_bytes(source)
    elf = directory / "program.elf"
    if elf.exists():
        elf.unlink()
    # The same relative names in both runs: the image records them.
    run = subprocess.run([cli, str(device), "program.cadl", "program.elf", *options], cwd=directory,
                         capture_output=True, timeout=300, check=False)
    return run.returncode, run.stderr, elf.read_bytes() if elf.exists() else None


def compare(old, new, work, slot, case):
    name, source, device, options = case
    before = compile_once(old, work / f"old{slot}", source, device, options)
    after = compile_once(new, work / f"new{slot}", source, device, options)
    if before == after:
        return None
    what = [part for part, a, b in zip(("exit code", "messages", "image"), before, after) if a != b]
    (work / "differ").mkdir(exist_ok=True)
    (work / "differ" / f"{name}.cadl").write_bytes(source)
    return f"{name} (device {device}, options {options}): {', '.join(what)} differ"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("work")
    parser.add_argument("--fuzz", type=int, default=0)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--workers", type=int, default=4)
    args = parser.parse_args()
    old, new = (str(pathlib.Path(p).resolve()) for p in (args.old, args.new))
    work = pathlib.Path(args.work).resolve()
    counts = {}
    differences = []
    with concurrent.futures.ThreadPoolExecutor(args.workers) as pool:
        pending = set()
        slots = list(range(args.workers))
        owner = {}
        for case in cases(args.fuzz, args.seed):
            if not slots:
                done, pending = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
                for fut in done:
                    slots.append(owner.pop(fut))
                    if fut.result():
                        differences.append(fut.result())
                        print(fut.result(), flush=True)
            slot = slots.pop()
            fut = pool.submit(compare, old, new, work, slot, case)
            owner[fut] = slot
            pending.add(fut)
            family = case[0].split("_", 1)[0]
            counts[family] = counts.get(family, 0) + 1
        for fut in concurrent.futures.as_completed(pending):
            if fut.result():
                differences.append(fut.result())
                print(fut.result(), flush=True)
    print("cases compared:", sum(counts.values()), counts, "seed", args.seed)
    print(f"{len(differences)} differ" if differences else "every case identical: image, exit code and messages")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
