"""Compiles a fixed corpus of Cadl programs (every waveform function, the
test programs of the front end, loops, branches and nesting) on several
device types, with and without timing analysis, into one directory: image,
messages and exit code per case. Two runs, before and after a change that
must not alter the output, are compared with `diff -r`.

    cadl_corpus_images.py <cadl_compile_cli> <output directory>
"""
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
FRONT_END = HERE.parent / "tests" / "qxAWG" / "qxAWGCompilerLib" / "front-end" / "cadl"
DEVICES = {"VarnLI": 1, "Corvan": 2, "BriskSG": 16}

WAVEFORM_CALLS = [
    "zeros(1024)", "zeros(1000)", "ones(64)", "rect(48, 0.5)", "ramp(100, -0.5, 0.75)", "ramp(1, 0.2, 0.3)",
    "vect(0.1, -0.2, 0.3, 0.4)",
    "sine(1000, 0.8, 0.3, 7.5)", "sine(1000, 0.3, 0)", "cosine(1000, 0.9, 1.2, 3)", "sawtooth(1000, 0.7, 0.2, 3.3)",
    "triangle(1000, 0.6, 1.0, 2.5)", "sawtooth(64, 0.5, 0, 0)",
    "gauss(1024, 0.7, 480.5, 60)", "gauss(1024, 512, 100)", "drag(1024, 0.5, 500, 80)", "drag(1000, 512, 100)",
    "blackman(1000, 0.9, 0.16)", "blackman(1, 0.16)", "hamming(1000)", "hamming(999, 0.5)", "hann(1000, 0.9)", "hann(1)",
    "sinc(1000, 0.7, 400, 6)", "rrc(1000, 0.9, 500, 40, 0.3)", "chirp(1000, 0.8, 0.01, 0.2, 0.4)",
    "chirp(1000, 0.01, 0.2)", "marker(64, 1)", "marker(64, 3)", "rand(256, 0.5, 0.1)", "randomGauss(256, 0.5, 0.1)",
    "randomUniform(256, 0.5)", "lfsrGaloisMarker(256, 0xb8, 1, 1)", "placeholder(512)", "placeholder(512, 1, 1)",
    "join(gauss(64, 32, 8), ramp(48, 0, 1))", "join(sine(64, 0.5, 0, 1), zeros(32), sine(64, 0.5, 0, 2), 16)",
    "add(gauss(1024, 512, 100), sine(1000, 0.2, 0, 5))", "multiply(gauss(1024, 512, 100), sine(1024, 1, 0, 5))",
    "interleave(gauss(256, 128, 20), ramp(256, -1, 1))", "scale(gauss(1024, 512, 100), -0.5)",
    "cut(sine(1000, 1, 0, 3), 100, 399)", "flip(ramp(100, -1, 1))", "circshift(ramp(128, -1, 1), 17)",
    "filter(ramp(128, -1, 1), vect(0.5, 0.5), vect(1, -0.3))", "add(marker(64, 1), ones(64))",
    "join(marker(32, 2), zeros(32), 8)",
]


def programs():
    for k, call in enumerate(WAVEFORM_CALLS):
        yield f"wave_{k:02d}", f"wave w = {call};\nplayWave(w);\nplayWave(1, w, 2, w);\n"
    yield "wave_all", "".join(f"wave w{k} = {c};\nplayWave(w{k});\n" for k, c in enumerate(WAVEFORM_CALLS))
    for path in sorted(FRONT_END.glob("*.cadl")):
        yield "fe_" + path.stem, path.read_text(errors="surrogateescape")
    yield "straight", "var a = 0;\n" + "a = a + 1;\n" * 3000
    yield "loops", "var a = 0;\n" + "".join(
        f"cvar i{k};\nfor (i{k} = 0; i{k} < 3; i{k} = i{k} + 1) {{ a = a + i{k}; }}\nrepeat (2) {{ a = a * 2; }}\n"
        f"while (a > {k}) a = a - 1;\n" for k in range(200))
    yield "nested", "var a = 1;\n" + "".join(f"if (a > {k}) {{\n  a = a + 1;\n" for k in range(120)) + "}\n" * 120
    yield "mixed", "var twice(var x) { return x + x; }\nvar r = 0;\n" + "".join(
        f"var v{b} = {b};\nif (v{b} > 3) r = r + 1;\nelse r = r - 1;\nswitch (r) {{ case 1: r = 2; default: r = 3; }}\n"
        f"while (v{b}) v{b} = v{b} - 1;\nr = twice(r);\nplayWave(gauss(64, 32, {b % 7 + 2}));\n" for b in range(150))


def main():
    cli, out = str(pathlib.Path(sys.argv[1]).resolve()), pathlib.Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    # Relative file names, the same in every run: the image records them.
    for name, source in programs():
        (out / "program.cadl").write_text(source, errors="surrogateescape")
        for device_name, device in DEVICES.items():
            for options in ([], ["timing"]):
                case = f"{name}.{device_name}" + "".join("." + o for o in options)
                result = subprocess.run([cli, str(device), "program.cadl", "program.elf", *options], cwd=out,
                                        capture_output=True, timeout=120, check=False)
                (out / f"{case}.log").write_bytes(b"exit %d\n" % result.returncode + result.stderr)
                if (out / "program.elf").exists():
                    (out / "program.elf").rename(out / f"{case}.elf")
        (out / "program.cadl").rename(out / f"{name}.cadl")


if __name__ == "__main__":
    main()
