"""The measuring modules as the module children drive them: each case starts
one module's work against a simulated server and says how it stands."""
import os

from awg_elf import make_elf
from conftest import wait_until

# Bounds only, so that a broken case ends instead of hanging.
START_S = 30.0


class Case:
    """A module under way: start() begins its work, state() says how it
    stands: None while it works, else ("ended"|"failed", detail)."""

    def __init__(self, daq, devices, directory):
        self.daq, self.devices, self.directory = daq, devices, directory


class Sweep(Case):
    def start(self):
        for d in self.devices:
            self.daq.setInt(f"/{d}/demods/0/enable", 1)
            self.daq.setDouble(f"/{d}/demods/0/rate", 1000)
        self.module = self.daq.sweep()
        for path, value in [("device", self.devices[0]), ("gridnode", "oscs/0/freq"), ("start", 95e3),
                            ("stop", 105e3), ("samplecount", 400)]:
            self.module.set(path, value)
        for d in self.devices:
            self.module.subscribe(f"/{d}/demods/0/sample")
        self.module.execute()
        wait_until(lambda: self.module.progress()[0] > 0, START_S)

    def state(self):
        if self.module.finished():
            return "ended", f"progress {self.module.progress()[0]:.3f}"
        return None


class Impedance(Case):
    def start(self):
        self.module = self.daq.impedanceModule()
        self.module.set("device", self.devices[0])
        self.module.set("path", self.directory)
        self.module.execute()
        self.module.set("calibrate", 1)
        wait_until(lambda: self.module.getString("message") != "", START_S)

    def state(self):
        if self.module.getInt("calibrate") == 0:
            message = self.module.getString("message")
            return ("failed" if "failed" in message.lower() else "ended"), message.splitlines()[-1:]
        return None


class Sync(Case):
    def start(self):
        self.module = self.daq.multiDeviceSyncModule()
        self.module.set("devices", ",".join(self.devices))
        self.module.set("group", 2)
        self.module.execute()
        self.module.set("start", 1)
        wait_until(lambda: self.module.getInt("status") in (2, -1), START_S)

    def state(self):
        if self.module.getInt("status") == -1:
            return "failed", self.module.getString("message")
        return None


class Advisor(Case):
    kind = "PID"

    def start(self):
        self.module = self.daq.pidAdvisor()
        self.module.set([("device", self.devices[0]), ("index", 1), ("pid/type", self.kind), ("dut/source", 1),
                         ("pid/targetbw", 1000.0)])
        self.module.execute()
        self.module.set("calculate", 1)

    def state(self):
        if self.module.getInt("calculate") == 0:
            return "ended", ""
        return None


class PllAdvisor(Advisor):
    kind = "PLL"


class AwgUpload(Case):
    def start(self):
        self.module = self.daq.awgModule()
        self.module.set("directory", self.directory)
        self.module.execute()
        folder = os.path.join(self.directory, "awg", "elf")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"{self.devices[0]}_0_prog.elf"), "wb") as f:
            f.write(make_elf(0, text_words=tuple(range(200000))))
        self.module.set("device", self.devices[0])
        self.module.set("elf/file", "prog.elf")
        self.module.set("elf/upload", 1)

    def state(self):
        if self.module.getInt("elf/upload") == 0:
            status = self.module.getInt("elf/status")
            return ("ended" if status == 0 else "failed"), f"elf/status {status}"
        return None


class QuantumAnalyser(Case):
    def start(self):
        self.module = self.daq.quantumAnalyzerModule()
        for n in (0, 1):
            self.module.subscribe(f"/{self.devices[0]}/qas/0/result/data/{n}/wave")
        self.module.execute()

    def state(self):
        self.module.read(True)
        return None


KINDS = {"sweep": Sweep, "impedance": Impedance, "sync": Sync, "pid": Advisor, "pll": PllAdvisor,
         "awg": AwgUpload, "qa": QuantumAnalyser}


# The names the modules' threads carry (the system keeps 15 bytes).
MODULE_THREADS = ("sweep", "impedanceModule", "multiDeviceSync", "awgModule", "pidAdvisor", "quantumAnalyze")


def module_threads():
    """Threads of modules alive in this process."""
    found = 0
    for task in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{task}/comm") as f:
                found += f.read().strip() in MODULE_THREADS
        except (FileNotFoundError, ProcessLookupError):
            pass  # ended meanwhile
    return found
