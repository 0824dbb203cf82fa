"""What the module-life tests share: the module types of the Python face with
the set-up that gives each work to do on the simulated server, and the
process's threads as /proc shows them (names, CPU times)."""
import collections
import os
import time

from conftest import wait_until

# One server holds every device the module types need.
DEVICES = ["VarnLI:dev2345", "TolmLI:dev1201:PID,PLL", "TolmLI:dev1202", "PellIA:dev3002", "QuellQA:dev9001"]
LOCKIN = "dev2345"
TICK = os.sysconf("SC_CLK_TCK")
# Bounds only, so that a broken case fails instead of hanging.
SETTLE_S = 15.0


def server_args():
    return [a for d in DEVICES for a in ("--device", d)]


def _main_name():
    with open("/proc/self/comm") as f:
        return f.read().strip()


# Threads the interpreter starts, and library threads before they name
# themselves, carry the process's own name: they are counted apart.
MAIN_NAME = _main_name()


def all_threads():
    """{thread id: name} of the process's threads."""
    threads = {}
    for task in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{task}/comm") as f:
                threads[int(task)] = f.read().strip()
        except OSError:
            pass  # ended meanwhile
    return threads


def all_thread_names():
    """The names of the process's threads, as a multiset."""
    return collections.Counter(all_threads().values())


def named_threads():
    """{thread id: name} of the library's named threads. Ids tell one
    thread from another of the same name, such as one a module left earlier."""
    return {tid: name for tid, name in all_threads().items() if name != MAIN_NAME}


def thread_names():
    """The names of the library's named threads, as a multiset."""
    return collections.Counter(named_threads().values())


def unnamed_threads():
    return all_thread_names()[MAIN_NAME]


def settle(condition, limit=SETTLE_S, step=0.02):
    """Whether `condition()` became true within `limit` seconds."""
    return wait_until(condition, limit, step)


def settled_named_threads(limit=SETTLE_S, quiet=0.5):
    """named_threads() once their names stay the same for `quiet` seconds: a
    new thread carries its creator's name until it names itself, and a
    module's thread starts its children's threads after its own."""
    deadline = time.monotonic() + limit
    last = named_threads()
    while time.monotonic() < deadline:
        time.sleep(quiet)  # the quiet time itself is what is measured
        now = named_threads()
        if collections.Counter(now.values()) == collections.Counter(last.values()):
            return now
        last = now
    return last


def settled_thread_names(limit=SETTLE_S, quiet=0.5):
    """thread_names() once it stays the same for `quiet` seconds."""
    return collections.Counter(settled_named_threads(limit, quiet).values())


def thread_cpu():
    """{thread id: (name, CPU seconds)} of the process's threads."""
    times = {}
    for task in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{task}/stat") as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        times[int(task)] = (name, (int(fields[11]) + int(fields[12])) / TICK)
    return times


def busy_threads(names, window_s=0.5, limit=0.2):
    """The threads named in `names` that used more than `limit` of a CPU
    during `window_s`: (name, share) pairs."""
    before = thread_cpu()
    time.sleep(window_s)  # the measured window itself, not a wait for an event
    after = thread_cpu()
    busy = []
    for tid, (name, cpu) in after.items():
        if name in names and tid in before:
            share = (cpu - before[tid][1]) / window_s
            if share > limit:
                busy.append((name, round(share, 2)))
    return busy


def enable_lockin(daq):
    daq.setInt(f"/{LOCKIN}/demods/0/enable", 1)
    daq.setDouble(f"/{LOCKIN}/demods/0/rate", 2000)


def sweeper(daq, points=21):
    sw = daq.sweep()
    for path, value in [("device", LOCKIN), ("gridnode", "oscs/0/freq"), ("start", 90e3), ("stop", 110e3),
                        ("samplecount", points), ("averaging/tc", 0.0), ("averaging/time", 0.0),
                        ("averaging/sample", 3), ("bandwidthcontrol", 1), ("bandwidth", 200.0),
                        ("settling/inaccuracy", 0.001)]:
        sw.set(path, value)
    sw.subscribe(f"/{LOCKIN}/demods/0/sample")
    return sw


class Kind:
    """A module type: `make(daq)` gives a module set up to work; `saves`
    whether save() writes its results; `runs` whether execute() starts work
    that reports progress (else execute() may be refused)."""

    def __init__(self, name, make, saves=False, runs=False, missing_node=None):
        self.name, self.make, self.saves, self.runs = name, make, saves, runs
        # (path, bad value, good value): a set that makes the worker fail, and its mend.
        self.missing_node = missing_node


def _plain(factory, *sets):
    def make(daq):
        module = getattr(daq, factory)()
        for path, value in sets:
            module.set(path, value)
        return module
    return make


def _quantum(daq):
    module = daq.quantumAnalyzerModule()
    module.subscribe("/dev9001/qas/0/result/data/0/wave")
    return module


KINDS = [
    Kind("sweep", sweeper, saves=True, runs=True, missing_node=("gridnode", "oscs/9/freq", "oscs/0/freq")),
    Kind("zoomFFT", _plain("zoomFFT")),
    Kind("record", _plain("record")),
    Kind("pidAdvisor", _plain("pidAdvisor", ("device", "dev1201"))),
    Kind("precompensationAdvisor", _plain("precompensationAdvisor", ("device", LOCKIN))),
    Kind("deviceSettings", _plain("deviceSettings", ("device", LOCKIN))),
    Kind("awgModule", _plain("awgModule", ("device", LOCKIN))),
    Kind("impedanceModule", _plain("impedanceModule", ("device", "dev3002"))),
    Kind("multiDeviceSyncModule", _plain("multiDeviceSyncModule", ("devices", "dev1201,dev1202"), ("group", 2))),
    Kind("scopeModule", _plain("scopeModule")),
    Kind("dataAcquisitionModule", _plain("dataAcquisitionModule")),
    Kind("quantumAnalyzerModule", _quantum, saves=True),
]
KIND = {k.name: k for k in KINDS}
