"""A call that runs out of memory raises MemoryError and the script goes on:
never an abort of the interpreter, never another error in its place. Each
call of the table is made to fail at its k-th interpreter allocation, for k
across the whole call (CPython's own _testcapi.set_nomemory), in a child
process against the simulated server; the child reports what each attempt
raised and whether the call works again afterwards."""
import json
import subprocess
import sys

import pytest

from conftest import SimServer

DEV = "dev2345"

CHILD = r"""
import json, sys, warnings, _testcapi
import qorvex.core as core

warnings.simplefilter("ignore", DeprecationWarning)
port, dev, names = int(sys.argv[1]), sys.argv[2], sys.argv[3].split(",")
d = core.qxDAQServer("127.0.0.1", port, 6)
for k in range(2):
    d.setInt(f"/{dev}/demods/{k}/enable", 1)
d.subscribe(d.listNodes("/", 1 | 2 | 16))
sweeper = d.sweep()
sweeper.set("device", dev)
sweeper.subscribe(f"/{dev}/demods/0/sample")
rate = f"/{dev}/demods/0/rate"

calls = {
    "poll flat": lambda: d.poll(0.02, 10, 0, True),
    "poll nested": lambda: d.poll(0.02, 10, 0, False),
    "pollEvent": lambda: d.pollEvent(10),
    "getSample": lambda: d.getSample(f"/{dev}/demods/0/sample"),
    "getAuxInSample": lambda: d.getAuxInSample(f"/{dev}/auxins/0/sample"),
    "getDIO": lambda: d.getDIO(f"/{dev}/dios/0/input"),
    "get flat": lambda: d.get(f"/{dev}/demods", True),
    "get nested": lambda: d.get(f"/{dev}/demods/0", False),
    "getList": lambda: d.getList(f"/{dev}/demods/0"),
    "listNodes": lambda: d.listNodes(f"/{dev}", 1),
    "listNodesJSON": lambda: d.listNodesJSON(f"/{dev}/demods/0", 1),
    "getDouble": lambda: d.getDouble(rate),
    "getString": lambda: d.getString(f"/{dev}/features/devtype"),
    "getAsEvent": lambda: (d.getAsEvent(rate), d.pollEvent(50)),
    "set list": lambda: d.set([(rate, 1000.0), (f"/{dev}/demods/1/rate", 1000.0)]),
    "version": lambda: (d.version(), d.revision()),
    "compile_cadl": lambda: core.compile_cadl("playWave(ones(64));", "VarnLI"),
    "sweeper get": lambda: sweeper.get("*", True),
    "sweeper listNodes": lambda: sweeper.listNodes("*", 1),
    "sweeper read": lambda: sweeper.read(True),
    "sweeper progress": lambda: (sweeper.progress(), sweeper.finished()),
}

def raised(e):
    chain = []
    while e is not None and len(chain) < 5:
        chain.append(type(e).__name__)
        e = e.__cause__ or e.__context__
    return "/".join(chain)

# Densely over the first allocations, then sparsely far past the end of the
# largest call.
attempts = list(range(160)) + list(range(160, 4000, 37))
report = {}
for name in names:
    call = calls[name]
    call()
    outcomes = {}
    for k in attempts:
        _testcapi.set_nomemory(k, k + 1)
        try:
            call()
            outcome = "returned"
        except Exception as e:
            outcome = raised(e)
        finally:
            _testcapi.remove_mem_hooks()
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
    try:
        call()
        after = "returned"
    except Exception as e:
        after = raised(e)
    report[name] = {"outcomes": outcomes, "after": after}
print(json.dumps(report))
"""

CALLS = ["poll flat", "poll nested", "pollEvent", "getSample", "getAuxInSample", "getDIO", "get flat",
         "get nested", "getList", "listNodes", "listNodesJSON", "getDouble", "getString", "getAsEvent", "set list",
         "version", "compile_cadl", "sweeper get", "sweeper listNodes", "sweeper read", "sweeper progress"]


@pytest.fixture(scope="module")
def server():
    s = SimServer()
    yield s
    s.stop()


@pytest.mark.parametrize("name", CALLS)
def test_a_call_out_of_memory_raises_memory_error_and_the_script_goes_on(server, name):
    run = subprocess.run([sys.executable, "-c", CHILD, str(server.port), DEV, name],
                         capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr[-3000:]
    result = json.loads(run.stdout.strip().splitlines()[-1])[name]
    outcomes = result["outcomes"]
    # Every failure is the interpreter's MemoryError, or an error raised
    # from it (pybind11 names a return value it could not convert).
    assert all(outcome == "returned" or outcome.endswith("MemoryError") for outcome in outcomes), outcomes
    assert outcomes.get("MemoryError", 0) > 0, outcomes
    # The sweep reached past the whole call.
    assert outcomes.get("returned", 0) > 0, outcomes
    assert result["after"] == "returned"
