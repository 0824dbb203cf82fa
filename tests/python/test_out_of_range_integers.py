"""Integers that do not fit the node's or the flag's type, given where a call
takes a Python object (set values, path/value pairs, listing and get flags):
each raises the library's invalid-argument error naming the value, sends
nothing and leaves the session working. The value-taking calls are found
from the signatures of the server object and of every module class."""
import numpy
import pytest

from conftest import DEV
from test_unencodable_text_arguments import module_makers, signatures

INT_NODE = f"/{DEV}/system/sim/integer"
TOO_BIG = [2**64, -2**63 - 1, 10**400, numpy.uint64(2**64 - 1)]
NOT_A_FLAG = [2**32, -1, 2**64, numpy.int64(-5), 1.0, "1"]


def value_calls(daq, owners):
    """(label, call taking one value) for every call with a `value` or
    `items` object parameter; the path is one the owner has."""
    for owner_name, (owner, path) in owners.items():
        for call_name in dir(owner):
            call = getattr(owner, call_name)
            if call_name.startswith("_") or not callable(call) or any(
                    kind in call_name for kind in ("String", "Byte", "Vector")):
                continue  # calls of text and vector nodes take no integers
            for parameters in signatures(call):
                names = [name for name, kind in parameters if kind == "object"]
                if [name for name, _ in parameters] == ["path", "value"] and names == ["value"]:
                    yield f"{owner_name}.{call_name}(path, value)", lambda v, c=call, p=path: c(p, v)
                elif [name for name, _ in parameters] == ["items"]:
                    yield f"{owner_name}.{call_name}([(path, value)])", lambda v, c=call, p=path: c([(p, v)])


def flag_calls(daq, owners):
    for owner_name, (owner, path) in owners.items():
        for call_name in ("listNodes", "listNodesJSON"):
            yield f"{owner_name}.{call_name}(path, flags)", lambda v, c=getattr(owner, call_name), p=path: c(p, v)
    yield "qxDAQServer.get(path, flat, flags)", lambda v: daq.get(INT_NODE, True, v)


@pytest.fixture
def owners(daq):
    made = {cls: getattr(daq, maker)() for cls, maker in module_makers(daq).items()}
    # Every module has a save/fileformat parameter that takes an integer.
    yield {"qxDAQServer": (daq, INT_NODE), **{cls: (module, "save/fileformat") for cls, module in made.items()}}
    for module in made.values():
        module.clear()


def refusals(core, calls, values):
    wrong, count = [], 0
    for label, call in calls:
        for value in values:
            count += 1
            try:
                call(value)
                wrong.append(f"{label} with {value!r}: no error")
            except core.errors.InvalidArgumentError as error:
                if repr(value) not in str(error):
                    wrong.append(f"{label} with {value!r}: {error}")
            except Exception as error:  # noqa: BLE001 - each wrong kind is what the table reports
                wrong.append(f"{label} with {value!r}: {type(error).__name__}: {str(error)[:100]}")
    return count, wrong


def test_integers_out_of_the_nodes_range_are_invalid_arguments(core, daq, owners):
    daq.setInt(INT_NODE, 13)
    count, wrong = refusals(core, value_calls(daq, owners), TOO_BIG)
    assert count >= len(TOO_BIG) * 2 * (1 + 5)  # set and set of pairs, of the server and the modules
    assert wrong == []
    assert daq.getInt(INT_NODE) == 13


@pytest.mark.parametrize("value", [5, 2**64, 1.5, None])
def test_a_byte_node_takes_str_or_bytes_only(core, daq, value):
    with pytest.raises(core.errors.InvalidArgumentError, match="takes a str or bytes value"):
        daq.setByte(f"/{DEV}/system/sim/string", value)


def test_flags_out_of_their_range_are_invalid_arguments(core, daq, owners):
    count, wrong = refusals(core, flag_calls(daq, owners), NOT_A_FLAG)
    assert count >= len(NOT_A_FLAG) * 2 * (1 + 5)
    assert wrong == []
    assert daq.listNodes(INT_NODE, 0) != []
