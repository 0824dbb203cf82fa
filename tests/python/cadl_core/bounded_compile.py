"""One compile in a child process under a CPU-time limit and an address-space
limit, with what it used: its own CPU time and peak memory (from wait4, so
nothing is sampled and nothing sleeps). A compile that passes either limit is
killed by the kernel and reported as such, never waited out."""
import dataclasses
import os
import signal
import subprocess
import sys
import tempfile

# Messages of the compiler's limits: a compile refused by one of them ended
# in time and within memory, as it should.
LIMIT_MESSAGES = (
    "loops unrolled at compile time take more than",
    "program needs more than",
    "program generates more than",
    "program inlines more than",
    "program records more than",
    "waveforms in one compile",
    "characters is too long, maximum is",
    "strings copied while compiling exceed",
    "sample operations, with the waveform work done before that exceeds the limit",
    "program is too large to fit into memory",
    "too many iterations to unroll this loop",
    "bytes of compiler memory; with the",
    "exceeds the largest waveform memory",
    "Recursion depth limit",
    "syntax error, nesting too deep",
    "bytes long, more than the limit of",
    "waveforms are not fitting into wave memory",
    "the format's widths and values make a message of up to",
    "messages of this compile exceed",
    "more than the limit of",
)


@dataclasses.dataclass
class Run:
    returncode: int  # negative: killed by that signal
    cpu_s: float
    peak_kib: int
    stderr: str

    @property
    def over_time(self):
        return self.returncode in (-signal.SIGXCPU, -signal.SIGKILL)

    @property
    def errors(self):
        return [line for line in self.stderr.splitlines() if line.startswith("Compiler Error")]

    @property
    def refused_by_limit(self):
        return self.returncode == 1 and any(m in e for e in self.errors for m in LIMIT_MESSAGES)

    @property
    def out_of_memory(self):
        return "bad_alloc" in self.stderr or "Out of memory" in self.stderr


def sanitized(program):
    # An address-sanitized build reserves terabytes of address space up front.
    with open(program, "rb") as f:
        return b"__asan_init" in f.read()


# The compile runs as the child of a small launcher, not of this process: a
# child forked from here carries this process's resident size into its own
# peak (the kernel keeps the high-water mark across exec), so a test process
# that grew would look like compile memory. The launcher sets the limits,
# waits and prints the compile's exit code, CPU seconds and peak KiB.
_LAUNCHER = """
import os, resource, sys
cpu_s, address_space, argv = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
pid = os.fork()
if pid == 0:
    try:
        # The soft CPU limit sends SIGXCPU, the hard one a second later SIGKILL.
        resource.setrlimit(resource.RLIMIT_CPU, (cpu_s, cpu_s + 1))
        if address_space:
            resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
        os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
        os.execv(argv[0], argv)
    finally:
        os._exit(127)
_, status, usage = os.wait4(pid, 0)
print(os.waitstatus_to_exitcode(status), usage.ru_utime + usage.ru_stime, usage.ru_maxrss)
"""


def compile_bounded(program, source, device=16, cpu_s=60, address_space=2 << 30, options=()):
    """Compiles source (text or bytes) with the compile program; returns a Run."""
    with tempfile.TemporaryDirectory(prefix="cadl_bounded_") as work:
        src = os.path.join(work, "case.seqc")
        with open(src, "wb") as f:
            f.write(source.encode() if isinstance(source, str) else source)
        limit = address_space if not sanitized(program) else 0
        with open(os.path.join(work, "stderr"), "w+b") as err:
            launched = subprocess.run(
                [sys.executable, "-I", "-S", "-c", _LAUNCHER, str(cpu_s), str(limit),
                 program, str(device), src, os.path.join(work, "case.elf"), *options],
                stdout=subprocess.PIPE, stderr=err, check=True)
            err.seek(0)
            text = err.read().decode("utf-8", "replace")
    returncode, cpu, peak_kib = launched.stdout.split()
    return Run(int(returncode), float(cpu), int(peak_kib), text)
