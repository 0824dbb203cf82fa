#!/usr/bin/python3
"""Runs the README's "First script" (directly and through an orchestrator),
its module and tracing recipes and its install commands as they are written,
against the simulated data server, into a temporary prefix; checks what it
says of filled samples and of the log files against the library, and that the
programs and files it names exist: fails when the text and the project
disagree.

    readme_test.py SOURCE_DIR BUILD_DIR

The commands run in a temporary folder in which `build` is the build tree.
Placeholders are replaced as the README tells the reader to: PORT by the port
the server printed, P by the prefix.
"""
import csv
import glob
import json
import os
import queue
import re
import socket
import subprocess
import sys
import tempfile
import threading

START_TIMEOUT_S = 10
RUN_TIMEOUT_S = 180


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def sections(readme):
    """{heading: text} of the level-2 and level-3 sections."""
    parts = re.split(r"^(#{2,3} .+)$", readme, flags=re.M)
    return {parts[i].lstrip("#").strip(): parts[i + 1] for i in range(1, len(parts) - 1, 2)}


def blocks(text, language):
    return re.findall(rf"^```{language}\n(.*?)^```", text, flags=re.M | re.S)


def inline(text, pattern):
    for code in re.findall(r"`([^`\n]+)`", text):
        if re.fullmatch(pattern, code):
            return code
    fail(f"no inline command matching {pattern!r}")


def section(all_sections, heading):
    if heading not in all_sections:
        fail(f'the README has no section "{heading}"')
    return all_sections[heading]


def substitute(command, port=None, prefix=None):
    if port is not None:
        command = re.sub(r"\bPORT\b", str(port), command)
    if prefix is not None:
        command = re.sub(r"(?<![\w/.-])P(?=/|\s|$)", prefix, command)
    return command


def closed_port():
    """A port nothing listens on (bound, then closed)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(script, cwd, what):
    """Runs shell lines as one bash script; its output, or a failure."""
    result = subprocess.run(["bash", "-euo", "pipefail", "-c", script], cwd=cwd, capture_output=True, text=True,
                            timeout=RUN_TIMEOUT_S)
    if result.returncode != 0:
        fail(f"{what} failed ({result.returncode}):\n$ {script}\n{result.stdout}{result.stderr}")
    return result.stdout


class Server:
    """The README's server command, started as written; its first line is the port."""

    def __init__(self, command, cwd):
        self.process = subprocess.Popen(["bash", "-c", "exec " + command], cwd=cwd, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        lines = queue.Queue()
        threading.Thread(target=lambda: lines.put(self.process.stdout.readline()), daemon=True).start()
        try:
            first = lines.get(timeout=START_TIMEOUT_S).strip()
        except queue.Empty:
            first = ""
        if not first.isdigit():
            self.stop()
            fail(f"`{command}` printed no port (first line {first!r})")
        self.port = int(first)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)


def first_script(all_sections, source, work, server_holder):
    text = section(all_sections, "First script")
    shell = blocks(text, "sh")
    python = blocks(text, "python")
    if len(shell) != 3 or len(python) != 1:
        fail(f'"First script" should hold three sh blocks and one python block, not {len(shell)} and {len(python)}')
    if "`first.py`" not in text:
        fail('"First script" no longer names the file first.py')
    server = Server(shell[0].strip(), work)
    server_holder.append(server)
    with open(os.path.join(work, "first.py"), "w") as f:
        f.write(python[0])
    out = run(substitute(shell[1], port=server.port), work, "running first.py")
    for expected in ("oscillator 0:", "samples, mean X", "samples lost:", "saved:"):
        if expected not in out:
            fail(f"first.py printed no {expected!r}:\n{out}")
    # The files the text names are the ones written.
    for name in re.findall(r"`(results/[^`]+)`", text):
        if not os.path.isfile(os.path.join(work, name)):
            fail(f"first.py did not write {name}; it printed:\n{out}")
        if name not in out:
            fail(f"first.py does not list {name}:\n{out}")
    opened = run(shell[2], work, "opening the saved files")
    # MAT fields, the first grid points from Octave and from the CSV file, and the HDF5 groups.
    if "demods" not in opened or opened.count("90000") < 2 or "000/dev2345/demods/0/sample" not in opened:
        fail(f"the saved files do not hold the demodulator sweep:\n{opened}")
    print("README first script: server, first.py and the file readers work")
    return server


def orchestrated_first_script(all_sections, work, server_holder):
    """first.py, as saved above, unchanged against the orchestrator the README starts."""
    shell = blocks(section(all_sections, "Through an orchestrator"), "sh")
    if len(shell) != 2:
        fail('"Through an orchestrator" should hold two sh blocks')
    server = Server(shell[0].strip(), work)
    server_holder.append(server)
    out = run(substitute(shell[1], port=server.port), work, "running first.py through the orchestrator")
    for expected in ("oscillator 0:", "samples, mean X", "samples lost:", "saved:", "results/first_005/first_00000.h5"):
        if expected not in out:
            fail(f"first.py through the orchestrator printed no {expected!r}:\n{out}")
    print("README orchestrator: first.py runs unchanged through the broker")


def run_recipe(all_sections, heading, work, server_holder):
    """A recipe of two sh blocks (its server, then its script with the port)
    and one python block, saved under the script name the text gives: runs
    it as written and returns what the script printed."""
    text = section(all_sections, heading)
    shell, python = blocks(text, "sh"), blocks(text, "python")
    name = re.search(r"`(\w+\.py)`", text)
    if len(shell) != 2 or len(python) != 1 or not name:
        fail(f'"{heading}" should hold two sh blocks and one python block saved as the script it names')
    server = Server(shell[0].strip(), work)
    server_holder.append(server)
    with open(os.path.join(work, name.group(1)), "w") as f:
        f.write(python[0])
    try:
        return run(substitute(shell[1], port=server.port), work, f"the {heading} recipe")
    finally:
        server.stop()


def module_recipes(all_sections, work, server_holder):
    """Each module recipe: its server command, then its script with the port."""
    for heading, expected in (("AWG module", ("compiler status 0", "upload status 0")),
                              ("Impedance module", ("short compensation done",))):
        out = run_recipe(all_sections, heading, work, server_holder)
        for word in expected:
            if word not in out:
                fail(f"the {heading} recipe printed no {word!r}:\n{out}")
    print("README module recipes: the AWG and impedance scripts work")


def span_blocks(text):
    """{name: {key: value}} of the top-level "key : value" lines of each span block."""
    spans = {}
    for block in re.findall(r"^\{\n(.*?)^\}$", text, flags=re.M | re.S):
        fields = dict(re.findall(r"^  ([a-z_ -]+?) *: ?(.*)$", block, flags=re.M))
        spans[fields.get("name")] = fields
    return spans


def tracing_recipe(all_sections, work, server_holder):
    """The tracing script prints the script's span with the library's call inside it."""
    if "`traced.py`" not in section(all_sections, "Tracing"):
        fail('"Tracing" no longer saves its script as traced.py')
    out = run_recipe(all_sections, "Tracing", work, server_holder)
    spans = span_blocks(out)
    script, call = spans.get("read oscillator"), spans.get("qxDAQServer.getDouble()")
    if script is None or call is None:
        fail(f"the tracing recipe printed not both spans:\n{out}")
    if call["parent_span_id"] != script["span_id"] or call["trace_id"] != script["trace_id"]:
        fail(f"the library's span is not inside the script's:\n{out}")
    print("README tracing: the recipe prints the script's span and the library's call inside it")


def listed_names(clause):
    return re.findall(r"`(\w+)`", clause)


def filled_samples_sentence(all_sections, source, work, server_holder):
    """What the poll flags table says of filled samples, against a stream whose server loses device time."""
    text = section(all_sections, "Polling and lost samples")
    row = re.search(r"^\| 9 .*$", text, flags=re.M)
    said = row and re.search(r"its (.+?) are NaN, its (.+?) 0\b", row.group(0))
    if not said:
        fail(f'the row of flags 9 no longer says "its ... are NaN, its ... 0": {row and row.group(0)!r}')
    nan_fields, zero_fields = listed_names(said.group(1)), listed_names(said.group(2))
    device = "dev2345"
    server = Server(f"build/tools/simserver/simserver --port 0 --device VarnLI:{device} --max-lag 0.001 "
                    "--lose-beyond-lag", work)
    server_holder.append(server)
    probe = os.path.join(source, "tests", "readme", "filled_samples.py")
    found = json.loads(run(f"PYTHONPATH=build/python /usr/bin/python3 {probe} {server.port} {device}", work,
                           "polling a stream with gaps"))
    server.stop()
    if found["dataloss"] != [True, True] or found["filled_count"] == 0 or found["received_count"] == 0:
        fail(f"the stream had no gaps to fill: {found}")
    values = found["filled_values"]
    if sorted(nan_fields + zero_fields) != sorted(values):
        fail(f"the README names the fields {nan_fields + zero_fields}; a sample has {sorted(values)}")
    wrong = {name: values[name] for name in nan_fields if values[name] != ["nan"]}
    wrong.update({name: values[name] for name in zero_fields if values[name] != ["0.0"]})
    if wrong:
        fail(f"filled samples hold other values than the README says: {wrong}")
    if found["received_nan_fields"]:
        fail(f"received samples hold NaN in {found['received_nan_fields']}, so NaN does not mark the filled ones")
    print(f"README poll flags: {found['filled_count']} filled samples hold what the README says")


def fill_limit_sentence(all_sections, source, work, server_holder):
    """The fill limit the poll flags table names, against a gap far longer than it."""
    text = section(all_sections, "Polling and lost samples")
    row = re.search(r"^\| 9 .*$", text, flags=re.M)
    said = row and re.search(r"at most ([0-9,]+) a gap", row.group(0))
    if not said or f"first {said.group(1)}" not in text:
        fail('the row of flags 9 no longer says "at most N a gap", or the text after it not "first N"')
    limit = int(said.group(1).replace(",", ""))
    device = "dev2345"
    server = Server(f"build/tools/simserver/simserver --port 0 --device VarnLI:{device} --max-lag 0.001 "
                    "--lose-beyond-lag", work)
    server_holder.append(server)
    probe = os.path.join(source, "tests", "readme", "fill_limit.py")
    found = json.loads(run(f"PYTHONPATH=build/python /usr/bin/python3 {probe} {server.port} {device} "
                           f"{server.process.pid}", work, "polling across a long gap"))
    server.stop()
    if not found["dataloss"] or found["missed_after"] <= 0:
        fail(f"the stream had no gap longer than the fill limit: {found}")
    if found["longest_run"] != limit or not found["jump_after"]:
        fail(f"the README says at most {limit} filled samples a gap, then a jump; the library: {found}")
    print(f"README poll flags: {limit} filled, then {found['missed_after']} samples jumped over")


def significant_digits(text):
    mantissa = re.split(r"[eE]", text.lstrip("+-"))[0].replace(".", "").lstrip("0")
    return len(mantissa.rstrip("0")) if "." not in text else len(mantissa)


def csv_digits_sentence(all_sections, work):
    """The significant digits the README gives for CSV values, against the file first.py saved."""
    said = re.search(r"CSV\s+values keep (\d+) significant digits", section(all_sections, "First script"))
    if not said:
        fail('"First script" no longer says "CSV values keep N significant digits"')
    digits = int(said.group(1))
    with open(os.path.join(work, "results/first_001/dev2345_demods_0_sample_00000.csv")) as f:
        rows = {r[3]: r[4:] for r in csv.reader(f, delimiter=";")}
    seen = max(significant_digits(v) for name in ("x", "y", "r") for v in rows[name])
    if seen != digits:
        fail(f"the README says {digits} significant digits; the x, y and r columns hold up to {seen}")
    print(f"README CSV: values keep {digits} significant digits")


LOG_SCRIPT = """import sys
import qorvex.core
daq = qorvex.core.qxDAQServer("127.0.0.1", int(sys.argv[1]), 6)
if len(sys.argv) > 3:
    daq.setDebugLogpath(sys.argv[3])
daq.setDebugLevelConsole(3)
daq.writeDebugLog(3, sys.argv[2])
print("logpath:", daq.getDebugLogpath())
"""


def log_files(all_sections, work, port):
    """Where the README says the console log call writes its files, and that it does."""
    text = section(all_sections, "First script")
    folders = [c for c in re.findall(r"`([^`\n]+)`", text) if c.endswith("qxPythonLog")]
    names = [c for c in re.findall(r"`([^`\n]+)`", text) if re.fullmatch(r"qxPython_YYYYMMDD_NNNNN\.log", c)]
    if len(folders) != 1 or len(names) != 1:
        fail('"First script" should name the log folder (.../qxPythonLog) and the file names once each')
    folder = folders[0].replace("<uid>", str(os.geteuid()))
    name = re.compile(r"qxPython_\d{8}_\d{5}\.log")
    with open(os.path.join(work, "log.py"), "w") as f:
        f.write(LOG_SCRIPT)
    for expected, extra in ((folder, ""), ("chosen logs", " 'chosen logs'")):
        marker = f"readme-marker-{os.getpid()}-{len(extra)}"
        result = subprocess.run(f"PYTHONPATH=build/python /usr/bin/python3 log.py {port} {marker}{extra}", shell=True,
                                cwd=work, capture_output=True, text=True, timeout=RUN_TIMEOUT_S)
        if result.returncode != 0:
            fail(f"the log script failed:\n{result.stdout}{result.stderr}")
        if f"Will log to directory '{expected}'" not in result.stdout or f"logpath: {expected}" not in result.stdout:
            fail(f"the log did not start in {expected}:\n{result.stdout}")
        if marker not in result.stderr:
            fail(f"the record did not reach the console:\n{result.stderr}")
        written = [p for p in glob.glob(os.path.join(glob.escape(os.path.join(work, expected)), "*"))
                   if name.fullmatch(os.path.basename(p)) and marker in open(p, errors="replace").read()]
        if len(written) != 1:
            fail(f"no log file named as the README says in {expected} holds the record")
    print("README logging: the console call writes the files the README names, where it says")


# Top-level folders of the source tree that the README names paths in.
SOURCE_FOLDERS = ("scripts/", "examples/", "src/", "tools/", "tests/", "bench/", ".ci/", "include/")
# Made by scripts/demo, not by a build.
DEMO_OUTPUT = "build/demo/"


def named_paths(readme, source, build):
    """Every path in the source or build tree that the README names exists; a command's program runs."""
    missing = []
    for code in re.findall(r"`([^`\n]+)`", readme) + [line for b in blocks(readme, "sh") for line in b.splitlines()]:
        raw = code.split()
        program = next((i for i, w in enumerate(raw) if "=" not in w), None)  # after VAR=value words
        words = [w.split("=", 1)[-1] for w in raw]
        for i, word in enumerate(words):
            if word.startswith(DEMO_OUTPUT):
                continue
            if word.startswith("build/"):
                path = os.path.join(build, word[len("build/"):])
            elif word.startswith(SOURCE_FOLDERS):
                path = os.path.join(source, word)
            else:
                continue
            command = i == program and len(words) > i + 1
            if not os.path.exists(path) or (command and not (os.path.isfile(path) and os.access(path, os.X_OK))):
                missing.append(code)
    if missing:
        fail(f"the README names paths that are not there (or programs that do not run): {sorted(set(missing))}")
    print("README paths: every program and file it names exists")


def examples_readme(source, work, port):
    """The command of examples/README.md, run from the source tree's copy of the examples."""
    with open(os.path.join(source, "examples", "README.md")) as f:
        shell = blocks(f.read(), "sh")
    if len(shell) != 1:
        fail("examples/README.md should hold one sh block")
    os.symlink(os.path.join(source, "examples"), os.path.join(work, "examples"))
    out = run(substitute(shell[0], port=port), work, "the command of examples/README.md")
    if "samples" not in out or not open(os.path.join(work, "demod.png"), "rb").read(8).startswith(b"\x89PNG"):
        fail(f"the example printed no samples or saved no plot:\n{out}")
    print("examples README: its command runs against the server the README starts")


def install(all_sections, source, work, port):
    text = section(all_sections, "Installing")
    prefix = os.path.join(work, "prefix")
    run(substitute(inline(text, r"cmake --install build --prefix P"), prefix=prefix), work, "install")

    # C: the README's program, built with its commands and run as it says.
    c_text = section(all_sections, "Use from C")
    program = blocks(c_text, "c")
    if len(program) != 1:
        fail('"Use from C" should hold one C program')
    with open(os.path.join(source, "examples", "c", "server_version.c")) as f:
        if f.read() != program[0]:
            fail('the program in "Use from C" differs from examples/c/server_version.c')
    # The poll loop is built and run by the install test.
    poll_program = blocks(section(all_sections, "Polling from C"), "c")
    with open(os.path.join(source, "examples", "c", "demod_poll.c")) as f:
        if poll_program != [f.read()]:
            fail('the program in "Polling from C" differs from examples/c/demod_poll.c')
    with open(os.path.join(work, "prog.c"), "w") as f:
        f.write(program[0])
    c_shell = blocks(c_text, "sh")
    build_lines = [b for b in c_shell if "PKG_CONFIG_PATH" in b]
    if len(build_lines) != 1:
        fail('"Use from C" should build once with PKG_CONFIG_PATH set')
    run(substitute(build_lines[0], prefix=prefix), work, "building the C program against the prefix")
    out = run(substitute(inline(c_text, r"\./a\.out .*"), port=port), work, "running the C program")
    if not out.startswith("data server version "):
        fail(f"the C program printed {out!r}")
    # A failure prints the code, its meaning and the library's text.
    refused = subprocess.run(["./a.out", "127.0.0.1", str(closed_port())], cwd=work, capture_output=True, text=True,
                             timeout=RUN_TIMEOUT_S)
    if refused.returncode == 0 or not re.match(r"failed \(0x800c, Connection invalid\): \S", refused.stderr):
        fail(f"the C program's failure reads {refused.stderr!r}")

    # CMake: the README's CMakeLists.txt beside the program, configured and built as written.
    cmake_lists = blocks(c_text, "cmake")
    cmake_lines = [b for b in c_shell if "cmake -S" in b]
    if len(cmake_lists) != 1 or len(cmake_lines) != 1:
        fail('"Use from C" should hold one CMakeLists.txt and its commands')
    with open(os.path.join(work, "CMakeLists.txt"), "w") as f:
        f.write(cmake_lists[0])
    out = run(substitute(cmake_lines[0], port=port, prefix=prefix), work, "the CMake build of the C program")
    if "data server version " not in out:
        fail(f"the program built with CMake printed {out!r}")

    # Python: the interpreter line and the script of "Use from Python".
    py_text = section(all_sections, "Use from Python")
    interpreter = blocks(py_text, "sh")[0].split("#")[0].strip()
    with open(os.path.join(work, "installed.py"), "w") as f:
        f.write(substitute(blocks(py_text, "python")[0], port=port))
    out = run(substitute(interpreter, prefix=prefix) + " installed.py", work, "the installed Python package")
    if not out.strip():
        fail("the Python script of the install section printed nothing")
    print("README install: the install command, the C program and the Python package work from the prefix")


def listing_sentence(all_sections, work, port):
    """The listing call the README gives lists the time base node it names."""
    text = section(all_sections, "First script")
    call = inline(text, r'daq\.listNodes\("/dev2345", 7\)')
    node = inline(text, r"/dev2345/system/properties/timebase")
    script = (f"import qorvex.core\ndaq = qorvex.core.qxDAQServer('127.0.0.1', {port}, 6)\n"
              f"nodes = {call}\nprint(len(nodes), {node!r} in nodes, daq.getDouble({node!r}) > 0)\n")
    with open(os.path.join(work, "listing.py"), "w") as f:
        f.write(script)
    out = run("PYTHONPATH=build/python /usr/bin/python3 listing.py", work, "the README's listing")
    count, listed, positive = out.split()
    if int(count) < 100 or listed != "True" or positive != "True":
        fail(f"the README's listing does not list the time base as it says: {out}")
    print("README listing: the call lists every node of the device, the time base among them")


FILE_ROWS = {"settings": "settings", "compensation": "user compensation", "template": "ZView template",
             "source": "Cadl source", "wave": "wave folder file"}
UNITS = {"KiB": 1 << 10, "MiB": 1 << 20, "GiB": 1 << 30}


def file_limits_sentence(all_sections, source, work, server_holder):
    """Every file the library reads within a bound, one byte beyond the limit the
    README gives it: refused with its name, its size and the limit."""
    text = section(all_sections, "Files you give the library")
    if "refused with its name, its size and the limit" not in text:
        fail('"Files you give the library" no longer says "refused with its name, its size and the limit"')
    limits = {}
    for row, start in FILE_ROWS.items():
        line = re.search(rf"^\| {start}.*$", text, flags=re.M)
        said = line and re.search(r"\| (\d+) (KiB|MiB|GiB)\b[^|]*\|$", line.group(0))
        if not said:
            fail(f"the files table has no row starting {start!r} that ends in its size limit")
        limits[row] = int(said.group(1)) * UNITS[said.group(2)]
    varn, pell = "dev2345", "dev3100"
    server = Server(f"build/tools/simserver/simserver --port 0 --device VarnLI:{varn} --device PellIA:{pell}", work)
    server_holder.append(server)
    probe = os.path.join(source, "tests", "readme", "file_limits.py")
    found = json.loads(run(f"PYTHONPATH=build/python /usr/bin/python3 {probe} {server.port} {varn} {pell} "
                           f"{os.path.join(work, 'limits')} '{json.dumps(limits)}'", work, "reading files beyond "
                           "their limits"))
    server.stop()
    wrong = {row: said for row, (name, size, said) in found.items()
             if name not in said or f"{size} bytes" not in said or f"{limits[row]} bytes" not in said}
    if wrong:
        fail(f"refusals that do not name the file, its size ({{size}} bytes) and the limit: {wrong}")
    print(f"README files: {len(found)} readers refuse a file beyond their limit with its name, size and limit")


def main():
    source, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with open(os.path.join(source, "README.md")) as f:
        readme = f.read()
    all_sections = sections(readme)
    servers = []
    with tempfile.TemporaryDirectory() as work:
        os.symlink(build, os.path.join(work, "build"))
        # What the library keeps in the user's home lands in the temporary folder.
        os.makedirs(os.path.join(work, "home"))
        os.environ["QORVEX_TEST_HOME"] = os.path.join(work, "home")
        try:
            named_paths(readme, source, build)
            server = first_script(all_sections, source, work, servers)
            orchestrated_first_script(all_sections, work, servers)
            module_recipes(all_sections, work, servers)
            tracing_recipe(all_sections, work, servers)
            filled_samples_sentence(all_sections, source, work, servers)
            fill_limit_sentence(all_sections, source, work, servers)
            csv_digits_sentence(all_sections, work)
            listing_sentence(all_sections, work, server.port)
            file_limits_sentence(all_sections, source, work, servers)
            log_files(all_sections, work, server.port)
            examples_readme(source, work, server.port)
            install(all_sections, source, work, server.port)
        finally:
            for s in servers:
                s.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
