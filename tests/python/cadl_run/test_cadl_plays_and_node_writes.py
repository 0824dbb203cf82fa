"""Plays and node writes of small programs, compiled through compile_cadl on
each device type and run on the simulator: the waves played (their samples)
and the nodes written, in order, worked out by hand from the language's
rules and the devices' node tables."""
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import observed_effects  # noqa: E402
import sequencer_sim  # noqa: E402

core = pytest.importorskip("qorvex.core")

MOSKET = {"Corvan8", "BriskQC"}
DEVICES = ["VarnLI", "VarnQA", "Corvan8", "BriskQC"]
INPUTS = {8: 2}
ONES = ("play", (1.0,) * 32)
ZEROS = ("play", (0.0,) * 32)
HALF = ("play", (0.5,) * 48)

PLAYING_FUNCTION = "var f(var p) {\n  playWave(ones(32));\n  return p + 1;\n}\n"

PLAYS = [
    # A function that plays, called where its value is used.
    ("call_in_a_declaration", PLAYING_FUNCTION + "var r = f(getUserReg(8));\nsetUserReg(1, r);\n",
     [ONES, ("st", 1, 3)]),
    ("call_as_an_argument", PLAYING_FUNCTION + "setUserReg(1, f(getUserReg(8)));\n", [ONES, ("st", 1, 3)]),
    ("calls_in_an_operator", PLAYING_FUNCTION + "setUserReg(1, f(getUserReg(8)) + f(5));\n",
     [ONES, ONES, ("st", 1, 9)]),
    ("call_in_a_condition", PLAYING_FUNCTION + "if (f(getUserReg(8)) > 2) {\n  playWave(rect(48, 0.5));\n}\n"
     "else {\n  playWave(zeros(32));\n}\n", [ONES, HALF]),
    ("call_in_a_loop_condition", PLAYING_FUNCTION + "var i = 0;\nwhile (f(i) < 3) {\n  i += 1;\n"
     "  playWave(zeros(32));\n}\n", [ONES, ZEROS, ONES, ZEROS, ONES]),
    ("call_in_a_switch_value", PLAYING_FUNCTION + "switch (f(getUserReg(8)) & 7) {\n  case 3:\n"
     "    playWave(rect(48, 0.5));\n  default:\n    playWave(zeros(32));\n}\n", [ONES, HALF]),
    ("call_in_a_conditional_expression", PLAYING_FUNCTION + "var r = f(getUserReg(8)) > 5 ? 1 : 2;\n"
     "setUserReg(1, r);\n", [ONES, ("st", 1, 2)]),
    ("calls_in_the_sides_of_a_conditional_expression", PLAYING_FUNCTION + "var g(var p) {\n"
     "  playWave(zeros(32));\n  return p;\n}\nvar v = getUserReg(8);\nsetUserReg(1, v > 1 ? f(v) : g(v));\n"
     "setUserReg(2, v > 5 ? f(v) : g(v));\n", [ONES, ("st", 1, 3), ZEROS, ("st", 2, 2)]),
    ("call_chosen_by_a_constant_condition", PLAYING_FUNCTION + "const k = 3;\n"
     "setUserReg(1, (k | 4) ? f(getUserReg(8)) : 0);\n", [ONES, ("st", 1, 3)]),
    ("call_in_a_repeat_count", PLAYING_FUNCTION + "repeat (f(getUserReg(8))) {\n  playWave(zeros(32));\n}\n",
     [ONES, ZEROS, ZEROS, ZEROS]),
    ("call_in_a_for_condition", PLAYING_FUNCTION + "var i = 0;\nfor (i = 0; f(i) < 2; i++) {\n"
     "  playWave(zeros(32));\n}\n", [ONES, ZEROS, ONES]),
    ("wave_variable_in_branches", "wave w = rect(48, 0.5);\nvar v = getUserReg(8);\nrepeat (2) {\n"
     "  if (v > 1) {\n    playWave(w);\n  } else {\n    playWave(ones(32));\n  }\n  v -= 1;\n}\n", [HALF, ONES]),
]


def effects(source, device):
    options = {"Corvan8": {"samplerate": 2.4e9}, "BriskQC": {"sequencer": "sg"}}.get(device, {})
    image, _ = core.compile_cadl(source, device, **options)
    mosket = device in MOSKET
    events, _ = sequencer_sim.run(sequencer_sim.text_words(image), mosket, INPUTS)
    return observed_effects.effects(events, image, mosket, range(1, 8))


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("name,source,expected", PLAYS, ids=[c[0] for c in PLAYS])
def test_plays_run_in_order(name, source, expected, device):
    got = effects(source, device)
    assert observed_effects.same_effects(expected, got), got


# setInt/setDouble on the three device types that have them: a request to
# the firmware (command, node address, value words, extra operand as a
# float) or a direct write (value, then the target); run-time values go as
# the register's bits.
ONE = 0x3F800000
NODE_WRITES = [
    ("VarnLI", 'var v = getUserReg(8);\nsetInt("sigouts/0/on", v + 1);\nsetDouble("sigouts/1/range", 1.5);\n'
     'setDouble("auxouts/1/preoffset", v);\nsetInt("demods/1/oscselect", 3);\n'
     'setDouble("outputpwas/0/samplecount", 5, 2);\n',
     [("node", 1, 7680, 3, None, ONE), ("node", 3, 7748, 0x3FC00000, None, ONE), ("node", 13, 55104, 2, None, ONE),
      ("direct", 22, 805306436, 3, None), ("node", 2, 17184, 5, 0, 0x40000000)]),
    ("VarnQA", 'var v = getUserReg(8);\nif (v == 2) {\n  setInt("qas/0/integration/length", v);\n}\n'
     'setDouble("auxouts/1/preoffset", 0.5);\n',
     [("direct", 22, 52, 2, None), ("node", 4, 55104, 0, 0x3FE00000, ONE)]),
    ("Corvan8", 'var v = getUserReg(8);\nrepeat (2) {\n  setInt("awgs/0/userregs/3", v);\n  v += 1;\n}\n'
     'setInt("sines/1/harmonic", 2);\nsetDouble("sigouts/1/range", v);\n',
     [("node", 1, 20588, 2, None, ONE), ("node", 1, 20588, 3, None, ONE), ("direct", 22, 176, 2, None),
      ("node", 12, 7044, 4, None, ONE)]),
]


@pytest.mark.parametrize("device,source,expected", NODE_WRITES, ids=[c[0] for c in NODE_WRITES])
def test_node_writes_in_order(device, source, expected):
    assert effects(source, device) == expected
