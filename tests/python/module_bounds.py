"""The number parameters of the measuring modules at and just inside their
bounds, each run to its end: a result or a clear error within a time bound,
never a spin or a silent NaN result. Shared by test_module_parameter_bounds.py
(a sample of the cases, drawn from a printed seed) and the script
scripts/module-bounds (every case).

A parameter's bounds are found by setting the largest double of each sign:
the module clamps a set beyond a bound to that bound."""
import math
import sys
import time

import numpy

from conftest import wait_until

DEV = "dev2345"
BRISK = "dev4567"
AWG = "dev8012"
# The simulated server the cases run against: a device for each kind of work.
SERVER_ARGS = ["--device", f"VarnLI:{DEV}", "--device", f"BriskLI:{BRISK}", "--device", f"Corvan8:{AWG}"]
DBL_MAX = sys.float_info.max
# The longest a run at one value may take; a spin or an endless wait shows here.
RUN_S = 60.0
# How long a long sweep is watched for a refusal of its first point.
FIRST_POINT_S = 5.0


def number_parameters(module):
    """The writable scalar number parameters of `module` (relative paths)."""
    names = []
    for path, value in sorted(module.get("*", flat=True).items()):
        array = numpy.asarray(value)
        if array.size == 1 and array.dtype.kind in "iuf":
            names.append(path.lstrip("/"))
    return names


def scalar(module, name):
    return numpy.asarray(next(iter(module.get(name, flat=True).values()))).ravel()[0]


def bound_values(module, name):
    """The bounds of a number parameter and the values just inside them, with
    0 when it lies within; None for a parameter that takes no number."""
    try:
        module.set(name, DBL_MAX)
        high = float(scalar(module, name))
        module.set(name, -DBL_MAX)
        low = float(scalar(module, name))
    except Exception:  # noqa: BLE001 - read-only, or takes no number
        return None
    values = {low, high}
    if high > low:
        values |= {math.nextafter(high, low), math.nextafter(low, high)}
    if low <= 0.0 <= high:
        values.add(0.0)
    return sorted(values)


class Driver:
    """Makes a module ready to run, runs it to its end and says what it gave."""

    make = None
    # Parameters whose set is an action or names a unit, not a number of the work.
    skip = set()

    def __init__(self, daq):
        self.daq = daq

    def module(self):
        module = getattr(self.daq, self.make)()
        self.prepare(module)
        return module


class SweepDriver(Driver):
    make = "sweep"
    device = DEV
    skip = {"clearhistory", "save/save", "save/csvlocale", "awgcontrol", "endless", "samplecount", "loopcount",
            "historylength", "start", "stop", "gridnode", "device", "sweep/scan", "scan", "xmapping",
            "bandwidthcontrol", "order"}

    def prepare(self, m):
        self.daq.setInt(f"/{self.device}/demods/0/enable", 1)
        self.daq.setDouble(f"/{self.device}/demods/0/rate", 1000)
        for path, value in [("device", self.device), ("gridnode", "oscs/0/freq"), ("start", 95e3),
                            ("stop", 105e3), ("samplecount", 3)]:
            m.set(path, value)
        m.subscribe(f"/{self.device}/demods/0/sample")

    def run(self, m):
        m.execute()
        began = time.monotonic()
        # A sweep longer than a run is judged by the time its plan announces:
        # finite, it is the wait the settings ask for (a year of settling is one).
        wait_until(lambda: m.finished() or not math.isnan(m.getDouble("remainingtime")), RUN_S)
        announced = m.getDouble("remainingtime")
        # The first point's counts are checked as it is set: a refusal there
        # comes within moments (finished() raises it).
        if not wait_until(m.finished, FIRST_POINT_S) and math.isfinite(announced) and announced > RUN_S:
            return f"{ANNOUNCED}{announced:.3g} s"
        if not wait_until(m.finished, max(RUN_S - (time.monotonic() - began), 1.0)):
            return f"no end (announced {announced:.3g} s)"
        points = m.read(flat=True)[f"/{self.device}/demods/0/sample"][0][0]
        r = numpy.asarray(points["r"], dtype=float)
        return "NaN result" if r.size == 0 or numpy.isnan(r).any() else "result"


class BriskSweepDriver(SweepDriver):
    """The sweeper as a Brisk lock-in makes it (its own implementation)."""
    device = BRISK


class PidDriver(Driver):
    make = "pidAdvisor"
    skip = {"calculate", "todevice", "tune", "index", "pid/type", "dut/source", "device", "tuner/mode",
            "auto/calc", "demod/harmonic", "dut/fcenter"}

    def prepare(self, m):
        m.set([("device", DEV), ("index", 2), ("dut/source", 1), ("pid/targetbw", 5000.0)])

    def run(self, m):
        m.execute()
        m.set("calculate", 1)
        if not wait_until(lambda: m.getInt("calculate") == 0, RUN_S):
            return "no end"
        values = [m.getDouble(name) for name in ("pid/p", "pid/i", "pid/rate", "bw")]
        return "NaN result" if any(math.isnan(v) for v in values) else "result"


class PrecompDriver(Driver):
    """The precompensation advisor works out its waves at each set."""
    make = "precompensationAdvisor"
    skip = {"device", "wave/input/source", "wave/input/awgindex", "wave/input/waveindex"}

    def prepare(self, m):
        self.daq.setDouble(f"/{AWG}/system/clocks/sampleclock/freq", 2.4e9)
        m.set("device", AWG)

    def run(self, m):
        m.execute()
        # A set of a value to itself returns after the pass the earlier set began.
        m.set("wave/input/offset", m.getDouble("wave/input/offset"))
        m.get("wave/input/offset", True)
        waves = [m.get(f"wave/output/{n}", True)[f"/wave/output/{n}"][0] for n in ("forwardwave", "backwardwave")]
        y = numpy.concatenate([numpy.asarray(w["x"], dtype=float) for w in waves]
                              + [numpy.asarray(w["y"], dtype=float) for w in waves])
        return "NaN result" if numpy.isnan(y).any() else "result"


class ShellDriver(Driver):
    """Modules whose work the data server runs: execute says so, whatever
    the parameters hold; the parameters themselves must take no NaN."""
    skip = {"save/save", "save/csvlocale"}

    def prepare(self, m):
        pass

    def run(self, m):
        m.execute()
        return "result" if wait_until(m.finished, RUN_S) else "no end"


def shell(factory):
    return type(f"{factory}Driver", (ShellDriver,), {"make": factory})


DRIVERS = {"SweeperModule": SweepDriver, "SweeperModule(Brisk)": BriskSweepDriver, "PidAdvisorModule": PidDriver,
           "PrecompensationAdvisorModule": PrecompDriver,
           "DataAcquisitionModule": shell("dataAcquisitionModule"), "ScopeModule": shell("scopeModule"),
           "RecorderModule": shell("record"), "ZoomFFTModule": shell("zoomFFT")}


def cases(daq):
    """Every (driver name, parameter, value) to run, found on fresh modules."""
    found = []
    for cls, driver in DRIVERS.items():
        m = driver(daq).module()
        try:
            for name in number_parameters(m):
                if name in driver.skip or name.split("/")[-1] in driver.skip:
                    continue
                for value in bound_values(m, name) or []:
                    found.append((cls, name, value))
        finally:
            m.clear()
    return found


def run_case(daq, cls, name, value):
    """What one run gave: "result", "error: ..." (a clear error), a sweep's
    announced long run, or what went wrong ("no end", "NaN result", "NaN taken")."""
    driver = DRIVERS[cls](daq)
    m = driver.module()
    try:
        try:
            m.set(name, math.nan)
            taken = math.isnan(float(scalar(m, name)))
        except Exception:  # noqa: BLE001 - refused, as it should be
            taken = False
        if taken:
            return "NaN taken"
        try:
            m.set(name, value)
            return driver.run(m)
        except Exception as error:  # noqa: BLE001 - a clear error is a sound end
            text = str(error).strip()
            return f"error: {text}" if text else "error without a message"
    finally:
        try:
            m.clear()
        except Exception:  # noqa: BLE001 - a failure of the run was reported above
            pass


# Parameters whose cases are counted apart, not failed, while a fault found
# by these runs is open (none now).
OPEN = set()


ANNOUNCED = "a long run, announced: "


def sound(outcome):
    return outcome == "result" or outcome.startswith(ANNOUNCED) or (outcome.startswith("error: ") and len(outcome) > len("error: "))
