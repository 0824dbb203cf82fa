"""Whole programs through compile_cadl, their ".text" words run on the test
sequencer model: node writes as firmware requests (ending in trap) or as
direct register writes (no trap), user-register writes, loops running their
count, and the ".nodes" section read with pyelftools."""
import io
import json
import os

import pytest
from elftools.elf.elffile import ELFFile

if not os.environ.get("QORVEX_MODEL_RUN"):
    # Run by its own ctest entry (cadl_program_trace_tests), which names the model runner.
    pytest.skip("QORVEX_MODEL_RUN names the sequencer model runner (set by ctest)", allow_module_level=True)

import qorvex.core as core
from model_run import model_trace

EXTRA_ONE = 0x3F800000  # the request's extra operand 1.0 as single-precision bits


def st(address, value):
    return ["st", address, value]


TRAP = ["trap"]


def request(command, node, *values, extra=EXTRA_ONE, fence=False):
    """A firmware request: command, node address, value words (18, 19), the
    extra operand (20) when the kind takes one, Corvan's fence, then trap."""
    events = [st(16, command), st(17, node)] + [st(18 + i, v) for i, v in enumerate(values)]
    if extra is not None:
        events.append(st(20, extra))
    if fence:
        events.append(st(0, 0))
    return events + [TRAP]


def user_register(register, value, fence=False):
    return [st(register, value), st(16, 11), st(17, register)] + ([st(0, 0)] if fence else []) + [TRAP]


# (label, device, keyword options, source, events that must appear in this
# order without others between them, ".nodes" as (address, width) pairs).
# Frequency words: trunc(f * 2**48 / rate); phase words: 2**23 / 360 per degree.
PROGRAMS = [
    ("VarnLI", "VarnLI", {},
     'var v = 5;\nsetUserReg(3, 7);\nsetInt("demods/0/adcselect", v);\nsetDouble("oscs/0/freq", 1e6);\n'
     'repeat (3) { setTrigger(1); setTrigger(0); }\n',
     user_register(3, 7) + request(1, 5376, 5) + [st(23, 1756164405), st(25, 36), st(24, 0)]
     + [st(34, 1), st(34, 0)] * 3,
     [(5376, 1), (5120, 2)]),
    ("Corvan", "Corvan8", {"samplerate": 2.4e9},
     'setUserReg(35, 7);\nsetDouble("sigouts/0/range", 1.5);\nsetDouble("sines/0/phaseshift", 90);\n'
     'resetOscPhase();\nvar i;\nfor (i = 0; i < 4; i++) { setID(i); }\n',
     user_register(35, 7, fence=True) + request(3, 6916, 0x3FC00000, fence=True)
     + [st(23, 0x200000), st(22, 160), st(23, 1), st(22, 136), st(105, 5)] + [st(33, i) for i in range(4)],
     [(6916, 1), (5396, 1), (56492, 1)]),
    ("VarnQA", "VarnQA", {},
     'setInt("qas/0/integration/length", 4096);\nresetOscPhase();\nsetUserReg(1, 2);\n'
     'setDouble("sigouts/1/range", 0.5, 2);\n',
     [st(23, 4096), st(22, 52), st(95, 1), st(95, 0)] + user_register(1, 2) + request(3, 7748, 0x3F000000, extra=0x40000000),
     [(26428, 1), (7748, 1)]),
    ("BriskSG", "BriskSG8", {"sequencer": "sg"},
     'setSinePhase(-90);\nsetOscFreq(1, 1e6);\nresetOscPhase(3, 1);\nvar n = 3;\n'
     'while (n) { setUserReg(5, n); n = n - 1; }\n',
     [st(112, 0xFFE00000), st(141, 0), st(142, 3298534883), st(143, 32), st(140, 1), st(105, 10),
      st(123, 0), st(120, 3), st(105, 3)] + user_register(5, 3) + user_register(5, 2) + user_register(5, 1),
     [(589852, 1), (594960, 2)]),
    ("BriskQA", "BriskQC", {"sequencer": "qa"},
     'setOscFreq(0, -1e6);\nresetOscPhase();\ncvar k;\nfor (k = 0; k < 2; k++) { setSweepStep(0, 100 + k); }\n',
     [st(141, 0), st(142, 996432413), st(143, 4294967263), st(140, 0), st(105, 10), st(122, 1),
      st(141, 100), st(140, 0), st(105, 10), st(141, 101), st(140, 0), st(105, 10)],
     [(538112, 2)]),
]


def _words(elf, name):
    data = ELFFile(io.BytesIO(elf)).get_section_by_name(name).data()
    return [int.from_bytes(data[i:i + 4], "little") for i in range(0, len(data), 4)]



def _contains_run(trace, events):
    return any(trace[i:i + len(events)] == events for i in range(len(trace) - len(events) + 1))


@pytest.mark.parametrize("label, device, kwargs, source, events, nodes", PROGRAMS, ids=[p[0] for p in PROGRAMS])
def test_program_runs_its_writes_in_order(tmp_path, label, device, kwargs, source, events, nodes):
    elf, extra = core.compile_cadl(source, device, **kwargs)
    assert extra["messages"] == ""
    trace = model_trace(tmp_path, elf, device)
    assert _contains_run(trace, events), json.dumps(trace)
    # Requests end in trap; direct writes (22 to 25) never trap; each trap closes a request.
    assert sum(e == TRAP for e in trace) == sum(e[:2] == ["st", 16] for e in trace)
    words = _words(elf, ".nodes")
    assert list(zip(words[0::2], words[1::2])) == nodes


def test_loop_count_of_a_var_runs_that_often(tmp_path):
    source = 'var n = getUserReg(0) + 6;\nrepeat (n) { setTrigger(1); }\nsetTrigger(0);\n'
    elf, _ = core.compile_cadl(source, "VarnLI")
    trace = model_trace(tmp_path, elf, "VarnLI")
    assert [e for e in trace if e[:2] == ["st", 34]] == [st(34, 1)] * 6 + [st(34, 0)]


@pytest.mark.parametrize("device, kwargs, source, message", [
    ("VarnLI", {}, "setUserReg(1024, 0);\n", "Compiler Error (line: 1): setUserReg register must be in the range of 0 to 15"),
    ("VarnLI", {}, 'var v = 1;\nsetDouble("oscs/0/freq", v);\n',
     "Compiler Error (line: 2): frequency node 'oscs/0/freq' can only be set using a const or cvar"),
    ("BriskSG8", {"sequencer": "sg"}, "setOscFreq(0, 1e300);\n",
     "Compiler Error (line: 1): invalid value for argument 1 of function setOscFreq"),
    ("Corvan8", {"samplerate": 2.4e9}, 'setInt("demods/0/rate", 1);\n',
     "Compiler Error (line: 1): node 'demods/0/rate' doesn't exist"),
])
def test_refused_writes_fail_the_compile_with_their_message(device, kwargs, source, message):
    with pytest.raises(core.errors.CoreError) as error:
        core.compile_cadl(source, device, **kwargs)
    assert str(error.value).startswith("Compilation failed: ")
    assert message in str(error.value)
