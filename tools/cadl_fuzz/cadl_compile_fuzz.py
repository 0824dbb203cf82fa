"""Fuzzes the whole Cadl compiler through cadl_compile_cli: random programs
from a small grammar and mutations of a seed corpus, every device type, with
and without timing analysis. Per case: 20 s of CPU time and 1 GB of memory;
a case that crashes, trips a sanitizer, ends with a code other than 0/1 or
passes either limit is a failure like a crash: it is saved, and the run ends
with exit code 1. Saved programs belong in cases/ beside this script, where
every run (and the tests) compile them first.

    cadl_compile_fuzz.py <cadl_compile_cli> <work dir> <minutes> [workers] [seed] [--cases N]

The seed "commit" takes it from the checked-out commit (printed); --cases
ends the run after that many programs (a fixed budget) instead of the time.
"""
import concurrent.futures
import json
import os
import pathlib
import random
import resource
import signal
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
CASES = HERE / "cases"
DEVICES = [1, 2, 4, 8, 16, 32]
CPU_LIMIT_S = 20
MEMORY_LIMIT = 1 << 30

WAVE_CALLS = ["zeros(%N)", "ones(%N)", "rect(%N, %A)", "ramp(%N, %A, %A)", "vect(%A, %A, %A)", "sine(%N, %A, %A, %A)",
              "cosine(%N, %A, %A, %A)", "sawtooth(%N, %A, %A, %A)", "triangle(%N, %A, %A, %A)",
              "gauss(%N, %A, %N, %N)", "drag(%N, %A, %N, %N)", "blackman(%N, %A, %A)", "hamming(%N)", "hann(%N, %A)",
              "sinc(%N, %A, %N, %N)", "rrc(%N, %A, %N, %N, %A)", "chirp(%N, %A, %A, %A, %A)", "marker(%N, %B)",
              "randomGauss(%N, %A, %A)", "randomUniform(%N, %A)", "lfsrGaloisMarker(%N, %B, %N, %S)",
              "placeholder(%N)", "join(%W, %W)", "join(%W, %W, %W, %S)", "add(%W, %W)", "multiply(%W, %W)",
              "interleave(%W, %W)", "scale(%W, %A)", "cut(%W, %S, %N)", "flip(%W)", "circshift(%W, %I)",
              "filter(%W, vect(%A, %A), vect(%A, %A))", "mask(%N, %B)", "rand(%N, %A, %A)"]
STATEMENTS = ["playWave(%W);", "playWave(%S, %W);", "playWave(1, %W, 2, %W);", "playWaveIndexed(%W, %S, %N);",
              "playZero(%N);", "playZero(%E);", "wait(%E);", "wait(%W);", "setUserReg(%S, %E);",
              "%V = getUserReg(%S);", "waitDigTrigger(%S);", "waitDigTrigger(%S, %S);", "setTrigger(%E);",
              "assignWaveIndex(%W, %S);", "assignWaveIndex(1, %W, %S);", "info(\"t %E\");", "setDIO(%E);",
              "%V = getDIO();", "prefetch(%W);", "resetOscPhase();", "setSinePhase(%A);", "randomSeed(%S);",
              "setInt(\"sines/0/enables/0\", %S);", "setDouble(\"oscs/0/freq\", %A);", "executeTableEntry(%S);",
              "playHold(%N);", "waitWave();", "sync();", "lock(); unlock();", "%V = %E;", "%C = %E;", "%C++;",
              "%V += %E;", "playWaveDigTrigger(%S, %W);", "setRate(%S);",
              "waitSineOscPhase();", "configFreqSweep(0, %A, %A);", "setOscFreq(0, %A);", "startQA(%S);",
              "%V = getCnt(%S);", "error(\"e\");", "%Wv[%S] = %A;", "info(%F, %E);", "info(%F, %E, %E);",
              "error(%F, %E);", "for (i = 0; i < %N; i++) { info(%F, i); }", "playWave(%Fw);", "playWave(%Fw, %Fw);"]
# Formats of info and error: every kind of directive, widths and precisions
# from nothing to far beyond the message limit, values named again and again.
FORMATS = ['"%d"', '"%s"', '"v %1% %2%"', '"%60000d"', '"%65537d"', '"%1073741824d"', '"%.100000f"', '"%|268435456d|"',
           '"%1$s %1$s %1$s"', '"%-30000s|%30000d"', '"%%d"', '"%"', '"%99999999999999999999d"', '"%1%%1%%1%%1%"',
           '"%.3e %x %o"']
# Wave files beside the program, of chosen kinds and sizes (bytes; the large
# ones sparse): from empty past the wave file limit.
WAVE_FILE_NAMES = ["f0", "f1", "f2", "f3"]
WAVE_FILE_KINDS = [".csv", ".txt", ".wave", ".bin"]
WAVE_FILE_SIZES = [0, 1, 5, 64, 4096, 1 << 20, 64 << 20, 1 << 30, (2 << 30) + 1]
NUMBERS = ["0", "1", "2", "-1", "3", "7", "8", "16", "31", "32", "33", "64", "100", "1000", "1024", "4096", "16000",
           "32768", "65536", "1e3", "0.5", "-0.5", "1.5", "2147483647", "2147483648", "-2147483648", "4294967295",
           "4294967296", "1e9", "1e10", "1e300", "0x10", "2.5e-3", "100000", "1000000"]


class Gen:
    def __init__(self, rng):
        self.r = rng
        self.depth = 0
        self.declaring = False

    def num(self):
        return self.r.choice(NUMBERS)

    def small(self):
        return str(self.r.choice([0, 1, 2, 3, 4, 5, 8, 16, 32, 64, 100]))

    def length(self):
        return str(self.r.choice([0, 1, 8, 16, 17, 32, 33, 64, 100, 128, 256, 999, 1024, 4000]))

    def amp(self):
        return self.r.choice(["0", "0.5", "-0.5", "1", "1.0", "-1", "0.25", "1.5", "3", "0.1"])

    def wave(self):
        calls = ["zeros(%s)" % self.length(), "ones(32)", "gauss(64, 32, 8)"]
        if self.depth > 2 or self.r.random() < 0.35:
            return self.r.choice(calls if self.declaring else ["w", "w0", "w1", "v"] + calls)
        self.depth += 1
        out = self.fill(self.r.choice(WAVE_CALLS))
        self.depth -= 1
        return out

    def expr(self, d=0):
        c = self.r.random()
        if d > 3 or c < 0.3:
            return self.r.choice([self.num(), "a", "b", "c", "k", "x"])
        if c < 0.6:
            return "(%s %s %s)" % (self.expr(d + 1), self.r.choice(["+", "-", "*", "/", "%", "<<", ">>", "&", "|",
                                                                   "&&", "||", "==", "!=", "<", ">", "<=", ">="]),
                                   self.expr(d + 1))
        if c < 0.7:
            return self.r.choice(["-", "!", "~"]) + self.expr(d + 1)
        if c < 0.8:
            return "(%s ? %s : %s)" % (self.expr(d + 1), self.expr(d + 1), self.expr(d + 1))
        if c < 0.9:
            return self.r.choice(["getUserReg(%s)" % self.small(), "twice(%s)" % self.expr(d + 1),
                                  "sqrt(%s)" % self.expr(d + 1), "sin(%s)" % self.expr(d + 1)])
        return self.wave()

    def fill(self, template):
        out = []
        i = 0
        while i < len(template):
            if template[i] == "%" and i + 1 < len(template):
                k = template[i + 1]
                if template[i + 1:i + 3] == "Wv":
                    out.append(self.r.choice(["w0", "w1", "v"]))
                    i += 3
                    continue
                if template[i + 1:i + 3] == "Fw":
                    out.append('"%s"' % self.r.choice(WAVE_FILE_NAMES))
                    i += 3
                    continue
                out.append({"N": self.length, "A": self.amp, "S": self.small, "W": self.wave, "E": self.expr,
                            "F": lambda: self.r.choice(FORMATS),
                            "I": self.num, "B": lambda: self.r.choice(["1", "2"]), "V": lambda: self.r.choice(["a", "b"]),
                            "C": lambda: self.r.choice(["c", "k", "i"])}.get(k, lambda: "%" + k)())
                i += 2
            else:
                out.append(template[i])
                i += 1
        return "".join(out)

    def block(self, n, d=0):
        lines = []
        for _ in range(n):
            c = self.r.random()
            if d < 4 and c < 0.08:
                lines.append("for (i = 0; i < %s; i++) {\n%s}" % (self.small(), self.block(self.r.randint(1, 3), d + 1)))
            elif d < 4 and c < 0.14:
                lines.append("repeat (%s) {\n%s}" % (self.r.choice([self.small(), "a", "b"]),
                                                     self.block(self.r.randint(1, 3), d + 1)))
            elif d < 4 and c < 0.2:
                lines.append("if (%s) {\n%s} else {\n%s}" % (self.expr(), self.block(2, d + 1), self.block(1, d + 1)))
            elif d < 4 and c < 0.24:
                lines.append("while (%s) {\n%s}" % (self.expr(), self.block(2, d + 1)))
            elif d < 4 and c < 0.27:
                lines.append("switch (%s) {\ncase 0: %s\ncase 1: %s\ndefault: %s\n}" % (
                    self.r.choice(["a", "c", "k", self.small()]), self.block(1, d + 1), self.block(1, d + 1),
                    self.block(1, d + 1)))
            elif d < 4 and c < 0.3:
                lines.append("do {\n%s} while (%s);" % (self.block(2, d + 1), self.expr()))
            else:
                lines.append(self.fill(self.r.choice(STATEMENTS)))
        return "".join(line + "\n" for line in lines)

    def program(self):
        # Mostly declared before use, so that most cases get past the checks
        # of names into evaluation and code generation.
        self.declaring = True
        head = ["var a = %s;" % self.small(), "var b = 0;", "cvar c = %s;" % self.small(), "cvar i;", "cvar k = 0;",
                "const x = %s;" % self.num(), "wave w = %s;" % self.wave(), "wave w0 = %s;" % self.wave(),
                "wave w1 = %s;" % self.wave(), "wave v = %s;" % self.wave(), "var twice(var y) { return y + y; }"]
        self.declaring = False
        keep = [line for line in head if self.r.random() < 0.95]
        body = self.block(self.r.choice([1, 2, 3, 5, 8, 12, 25]))
        if self.r.random() < 0.2:
            return "\n".join(keep) + "\nvoid main() {\n" + body + "}\n"
        return "\n".join(keep) + "\n" + body


def mutate(rng, text, seeds):
    data = bytearray(text.encode("utf-8", "surrogateescape"))
    for _ in range(rng.randint(1, 6)):
        c = rng.random()
        if not data:
            data = bytearray(b"wait(1);\n")
        pos = rng.randrange(len(data) + 1)
        if c < 0.15:
            data[pos:pos + rng.randint(1, 8)] = b""
        elif c < 0.3:
            data[pos:pos] = rng.choice([b"{", b"}", b"(", b")", b";", b",", b"\"", b"/*", b"*/", b"//", b"\n",
                                        b"\xff", b"\x00", b"[", b"]", b"=", b"++", b"wave", b"cvar", b"const",
                                        b"var", b"for(;;)", b"repeat", b"?", b":", b"\\", b"'", b"#", b"0x",
                                        b"e9", b"..."])
        elif c < 0.45:
            numbers = [k for k in range(len(data)) if 48 <= data[k] <= 57]
            if numbers:
                k = rng.choice(numbers)
                e = k
                while e < len(data) and (48 <= data[e] <= 57 or data[e] in b".e"):
                    e += 1
                data[k:e] = rng.choice(NUMBERS).encode()
        elif c < 0.6:
            other = rng.choice(seeds).encode("utf-8", "surrogateescape").splitlines(keepends=True)
            if other:
                a = rng.randrange(len(other))
                data[pos:pos] = b"".join(other[a:a + rng.randint(1, 10)])
        elif c < 0.72:
            lines = bytes(data).splitlines(keepends=True)
            if lines:
                a = rng.randrange(len(lines))
                b = min(len(lines), a + rng.randint(1, 6))
                chunk = b"".join(lines[a:b])
                lines[a:b] = [chunk * rng.randint(2, 4)]
                data = bytearray(b"".join(lines))
        elif c < 0.82:
            lines = bytes(data).splitlines(keepends=True)
            if lines:
                a = rng.randrange(len(lines))
                b = min(len(lines), a + rng.randint(1, 8))
                wrap = rng.choice([b"repeat (3) {\n", b"cvar q;\nfor (q = 0; q < 4; q++) {\n", b"if (1) {\n",
                                   b"while (getUserReg(0)) {\n", b"void f() {\n"])
                lines[a:b] = [wrap] + lines[a:b] + [b"}\n"]
                data = bytearray(b"".join(lines))
        elif c < 0.9:
            if pos < len(data):
                data[pos] = rng.randrange(256)
        else:
            data[pos:pos] = Gen(rng).block(rng.randint(1, 4)).encode()
    return bytes(data)


def seeds():
    sys.path.insert(0, str(HERE.parent.parent / "bench"))
    import cadl_corpus_images  # the corpus of the byte-identity check
    return [source for _, source in cadl_corpus_images.programs()]


def wave_files(rng):
    """A folder's files: (name, kind, size), each name once."""
    return [(name, rng.choice(WAVE_FILE_KINDS), rng.choice(WAVE_FILE_SIZES)) for name in WAVE_FILE_NAMES
            if rng.random() < 0.6]


def write_wave_files(folder, files):
    for old in folder.glob("*"):
        old.unlink()
    for name, kind, size in files:
        with open(folder / (name + kind), "wb") as f:
            if size <= (1 << 20):
                # Real content: amplitudes or words.
                f.write((b"0.5\n" * (size // 4 + 1))[:size] if kind in (".csv", ".txt") else bytes(size))
            else:
                f.truncate(size)


def run_case(cli, work, case_id, source, device, options, waves=()):
    d = pathlib.Path(work) / "run" / str(case_id % 64)
    d.mkdir(parents=True, exist_ok=True)
    if waves:
        (d / "waves").mkdir(exist_ok=True)
        write_wave_files(d / "waves", waves)
        options = options + [f"wave={d / 'waves'}"]
    src = d / "case.cadl"
    src.write_bytes(source)
    elf = d / "case.elf"
    if elf.exists():
        elf.unlink()
    env = dict(os.environ, ASAN_OPTIONS="quarantine_size_mb=16:detect_leaks=1:abort_on_error=0:exitcode=86",
               UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=87")
    limit_memory = not sanitized(cli)

    def limits():
        # The kernel ends a case past its CPU time (SIGXCPU, then SIGKILL) or
        # refuses its memory: nothing is sampled, nothing is waited out.
        resource.setrlimit(resource.RLIMIT_CPU, (CPU_LIMIT_S, CPU_LIMIT_S + 1))
        if limit_memory:
            resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))

    start = time.monotonic()
    with open(d / "stderr", "w+b") as err:
        p = subprocess.Popen([cli, str(device), str(src), str(elf)] + options, stdout=subprocess.DEVNULL,
                             stderr=err, env=env, cwd=d, preexec_fn=limits)
        _, status, usage = os.wait4(p.pid, 0)
        err.seek(0)
        text = err.read().decode("utf-8", "replace")
    rc = os.waitstatus_to_exitcode(status)
    elapsed = time.monotonic() - start
    cpu = usage.ru_utime + usage.ru_stime
    peak = usage.ru_maxrss
    verdict = None
    if rc in (-signal.SIGXCPU, -signal.SIGKILL):
        verdict = "hang"
    elif "bad_alloc" in text or "Out of memory" in text or (not limit_memory and peak > MEMORY_LIMIT // 1024):
        verdict = "rss"
    elif rc not in (0, 1) or "Sanitizer" in text or "runtime error" in text:
        verdict = "crash"
    return {"id": case_id, "device": device, "options": options, "waves": list(waves), "rc": rc, "seconds": elapsed, "cpu": cpu,
            "peak_kib": peak, "verdict": verdict, "stderr": text[-4000:] if verdict else ""}


def sanitized(cli):
    # An address-sanitized build reserves terabytes of address space up front.
    with open(cli, "rb") as f:
        return b"__asan_init" in f.read()


def fixed_cases():
    """The kept programs: (name, source, device); a name ending in _devN
    names the device type, one with _timing_ before it also asks for the
    timing analysis (kept_options)."""
    out = []
    for path in sorted(CASES.glob("*.cadl")):
        device = int(path.stem.rsplit("_dev", 1)[1]) if "_dev" in path.stem else 16
        out.append((path.stem, path.read_bytes(), device))
    return out


def kept_options(name):
    return ["timing"] if "_timing_dev" in name else []


def commit_seed():
    head = subprocess.run(["git", "rev-parse", "HEAD"], cwd=HERE, capture_output=True, text=True, check=True)
    return int(head.stdout.strip()[:8], 16)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    budget = None
    if "--cases" in sys.argv:
        budget = int(sys.argv[sys.argv.index("--cases") + 1])
        args.remove(str(budget))
    cli, work, minutes = str(pathlib.Path(args[0]).resolve()), pathlib.Path(args[1]).resolve(), float(args[2])
    workers = int(args[3]) if len(args) > 3 else 3
    seed = args[4] if len(args) > 4 else "1"
    seed = commit_seed() if seed == "commit" else int(seed)
    print("seed", seed, flush=True)
    work.mkdir(parents=True, exist_ok=True)
    (work / "findings").mkdir(exist_ok=True)
    rng = random.Random(seed)
    corpus = seeds()
    stats = {"seed": seed, "cases": 0, "findings": 0, "slowest": None, "peak": None, "rc": {}}

    def record(r, source, name):
        stats["cases"] += 1
        stats["rc"][str(r["rc"])] = stats["rc"].get(str(r["rc"]), 0) + 1
        if not stats["slowest"] or r["cpu"] > stats["slowest"]["cpu"]:
            stats["slowest"] = dict(r, source=source.decode("utf-8", "replace")[:3000])
            (work / "slowest.cadl").write_bytes(source)
        if not stats["peak"] or r["peak_kib"] > stats["peak"]["peak_kib"]:
            stats["peak"] = dict(r, source=source.decode("utf-8", "replace")[:3000])
            (work / "peak.cadl").write_bytes(source)
        if r["verdict"]:
            stats["findings"] += 1
            (work / "findings" / (name + ".cadl")).write_bytes(source)
            (work / "findings" / (name + ".json")).write_text(json.dumps(r, indent=1))
            print("finding", name, r["verdict"], flush=True)

    case_id = 0
    generated = 0
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        # The kept programs first: each once failed like a crash.
        kept = {pool.submit(run_case, cli, work, -k - 1, source, device, kept_options(name)): (name, source)
                for k, (name, source, device) in enumerate(fixed_cases())}
        for fut in concurrent.futures.as_completed(kept):
            name, source = kept[fut]
            record(fut.result(), source, "kept_" + name)
        deadline = time.monotonic() + minutes * 60

        def more():
            return generated < budget if budget is not None else time.monotonic() < deadline

        pending = {}
        while more() or pending:
            while more() and len(pending) < workers:
                case_id += 1
                generated += 1
                kind = rng.random()
                if kind < 0.4:
                    source = Gen(rng).program().encode()
                elif kind < 0.9:
                    source = mutate(rng, rng.choice(corpus), corpus)
                else:
                    source = mutate(rng, Gen(rng).program(), corpus)
                device = rng.choice(DEVICES)
                options = [o for o in ("timing", "compress") if rng.random() < 0.3]
                waves = wave_files(rng) if rng.random() < 0.3 else []
                fut = pool.submit(run_case, cli, work, case_id, source, device, options, waves)
                pending[fut] = (source, device)
            done, _ = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
            for fut in done:
                source, device = pending.pop(fut)
                r = fut.result()
                record(r, source, f"{r['verdict']}_{r['id']}_dev{device}")
                if stats["cases"] % 200 == 0:
                    (work / "stats.json").write_text(json.dumps(stats, indent=1))
    (work / "stats.json").write_text(json.dumps(stats, indent=1))
    print(json.dumps({k: v for k, v in stats.items() if k not in ("slowest", "peak")}))
    if stats["slowest"]:
        print("slowest cpu", stats["slowest"]["cpu"], "peak_kib", stats["peak"]["peak_kib"])
    return 1 if stats["findings"] else 0


if __name__ == "__main__":
    sys.exit(main())
