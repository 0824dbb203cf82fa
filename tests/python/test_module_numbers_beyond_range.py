"""Every integer parameter of every module class takes a number beyond the
64-bit range as the bound on its side: a double of that size ends where the
largest (or smallest) integer does, never at the other end of the range."""
import numpy
import pytest

from conftest import DEV
from test_unencodable_text_arguments import module_makers

HUGE = [(1e19, 2**63 - 1), (1e308, 2**63 - 1), (-1e19, -2**63), (-1e308, -2**63)]


def integer_parameters(module):
    for path, value in sorted(module.get("*", flat=True).items()):
        array = numpy.asarray(value)
        if array.dtype.kind in "iu" and array.size == 1:
            yield path.split("/", 2)[-1]


def value_of(module, name):
    return int(numpy.asarray(next(iter(module.get(name, flat=True).values()))).ravel()[0])


@pytest.fixture
def modules(daq):
    made = {}
    for cls, maker in module_makers(daq).items():
        module = getattr(daq, maker)()
        try:
            if any(path.endswith("/device") for path in module.listNodes("*")):
                module.set("device", DEV)
            module.get("*")
        except Exception:  # noqa: BLE001 - a module that cannot follow the device is left out
            del module  # dropped: stopped without raising what it failed at
            try:
                daq.sync()  # the session raises the dropped module's failure here
            except Exception:  # noqa: BLE001
                pass
            continue
        made[cls] = module
    yield made
    for module in made.values():
        module.clear()


# Parameters whose set starts an action or that the module resets itself.
ACTIONS = {"clearhistory", "save/save", "forcetrigger", "calibrate", "record", "validate", "todevice",
           "enable", "auto/calc", "tuner/mode", "awg/enable", "trigger/forcetrigger", "device"}


def test_integer_parameters_take_huge_doubles_as_the_bound_on_their_side(modules):
    assert {"SweeperModule", "DataAcquisitionModule", "ScopeModule"} <= set(modules)
    wrong, count = [], 0
    for cls, module in modules.items():
        try:
            names = list(integer_parameters(module))
        except Exception as error:  # noqa: BLE001
            # A module whose unit the simulated device lacks fails in its
            # worker; its own next call raises that, and it is left out.
            if type(error).__name__ == "NotFoundError":
                continue
            raise
        for name in names:
            if name in ACTIONS or name.split("/")[-1] in ACTIONS:
                continue
            for huge, integer in HUGE:
                try:
                    module.set(name, integer)
                    as_integer = value_of(module, name)
                except Exception:  # noqa: BLE001 - read-only, or a value the module cannot follow
                    continue
                try:
                    module.set(name, huge)
                    as_double = value_of(module, name)
                except Exception as error:  # noqa: BLE001 - each wrong kind is what the table reports
                    # A bound that names a unit the simulated device lacks (a
                    # PID's index) fails in the module's worker, raised by the
                    # integer's set or the double's, whichever call meets it.
                    if type(error).__name__ == "NotFoundError":
                        continue
                    as_double = f"{type(error).__name__}: {error}"
                count += 1
                if as_double != as_integer:
                    wrong.append(f"{cls} {name}: {huge!r} gave {as_double}, {integer} gave {as_integer}")
    assert count > 40
    assert wrong == []
