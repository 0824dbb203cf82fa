"""Every text argument of every bound call refuses text that no encoding
turns into bytes (lone surrogates) with the library's invalid-argument error,
before anything reaches the server. The cases are generated from the calls'
signatures: a new call taking text is covered without being listed here."""
import re

import pytest

from conftest import DEV

# Texts that are neither UTF-8 nor a file name's bytes (os.fsencode refuses them too).
UNENCODABLE = ["\ud800", f"/{DEV}/demods/0/\udfff", "a\udbff\udfffb"]

# Values for the arguments that do not carry the bad text, by annotated type.
FILLER = {"str": "x", "object": "x", "int": 0, "float": 0.0, "bool": False, "complex": 0j}

SIGNATURE = re.compile(r"^(?:\d+\. )?\w+\((.*)\) -> ")
MADE_CLASS = re.compile(r"^(?:\d+\. )?\w+\(self: object\) -> qorvex\.core\.(\w+)$")


def signatures(call):
    for line in (call.__doc__ or "").splitlines():
        found = SIGNATURE.match(line.strip())
        if found:
            yield [tuple(p.split(": ", 1)[0:1] + [p.split(": ", 1)[1].split(" = ")[0]])
                   for p in re.split(r", (?![^\[]*\])", found.group(1))
                   if not p.startswith(("self", "*"))]


def forms(name, kind, takes_path_lists):
    """The ways a bad text reaches an argument: itself, or inside the
    containers that calls taking several paths or path/value pairs accept
    (a module's subscribe takes one path only)."""
    if kind == "object" and name == "items":
        return [lambda bad: [[bad, 1]], lambda bad: [("x", 1), (bad, 1)]]
    found = [lambda bad: bad]
    if kind == "object" and name.startswith("path") and takes_path_lists:
        found.append(lambda bad: ["x", bad])
    return found


def module_makers(daq):
    """Names of the calls that make each module class, one per class."""
    makers = {}
    for name in dir(daq):
        for line in (getattr(getattr(daq, name), "__doc__", None) or "").splitlines():
            found = MADE_CLASS.match(line.strip())
            if found:
                makers.setdefault(found.group(1), name)
    return makers


def cases(core, daq, makers):
    owners = {"qxDAQServer": daq, "core": core, **{cls: getattr(daq, maker)() for cls, maker in makers.items()}}
    for owner_name, owner in owners.items():
        for call_name in dir(owner):
            call = getattr(owner, call_name)
            if call_name.startswith("_") or not callable(call) or isinstance(call, type):
                continue
            for parameters in signatures(call):
                for index, (name, kind) in enumerate(parameters):
                    if kind not in ("str", "object"):
                        continue
                    for form in forms(name, kind, owner is daq):
                        for bad in UNENCODABLE:
                            args = [FILLER.get(k, 1) for _, k in parameters]
                            args[index] = form(bad)
                            yield f"{owner_name}.{call_name}({name}={args[index]!r})", call, args
    for module in owners.values():
        if hasattr(module, "clear") and module is not daq:
            module.clear()


def test_every_text_argument_refuses_lone_surrogates(core, daq):
    makers = module_makers(daq)
    assert {"SweeperModule", "DataAcquisitionModule", "ScopeModule"} <= set(makers)
    daq.setDouble(f"/{DEV}/oscs/0/freq", 12345.0)
    wrong, count = [], 0
    for label, call, args in cases(core, daq, makers):
        count += 1
        try:
            call(*args)
            wrong.append(f"{label}: no error")
        except core.errors.InvalidArgumentError as error:
            if "lone surrogate" not in str(error) or error.code != 0x801F:
                wrong.append(f"{label}: {error}")
        except Exception as error:  # noqa: BLE001 - each wrong kind is what the table reports
            wrong.append(f"{label}: {type(error).__name__}: {str(error)[:120]}")
    assert count > 400
    assert wrong == []
    # Nothing was sent: the session answers as before.
    assert daq.getDouble(f"/{DEV}/oscs/0/freq") == 12345.0


@pytest.mark.parametrize("text", ["\udcff", "ok\ud800"])
def test_a_module_text_argument_is_refused_before_the_module_is_touched(core, daq, text):
    sweep = daq.sweep()
    try:
        sweep.set("device", DEV)
        for refused in (lambda: sweep.set("device", text), lambda: sweep.set([("device", "x"), (text, 1)]),
                        lambda: sweep.subscribe(text), lambda: sweep.save(text)):
            with pytest.raises(core.errors.InvalidArgumentError, match="lone surrogate"):
                refused()
        assert sweep.get("device")["device"] == [DEV]
    finally:
        sweep.clear()
