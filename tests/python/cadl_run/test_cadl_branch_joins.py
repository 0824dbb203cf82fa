"""Values carried across branch joins and loops: small programs, compiled
through compile_cadl on each device type, run on the simulator; the
user-register writes are worked out by hand from the language's rules."""
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import sequencer_sim  # noqa: E402

core = pytest.importorskip("qorvex.core")

MOSKET = {"Corvan8", "BriskQC"}
DEVICES = ["VarnLI", "VarnQA", "Corvan8", "BriskQC"]

# Vars live to the end (n read from user registers and changed before the
# reads under test, k constants), so that the first register packing runs
# out of registers and constants are loaded again near their reads.
def pressure(n, k=0):
    head = "".join("var x%d = getUserReg(%d);\n" % (i, 8 + i % 8) for i in range(n))
    head += "".join("var k%d = %d;\n" % (i, 40 + i) for i in range(k))
    changes = "".join("x%d += 1;\n" % i for i in range(n))
    tail = "".join("setUserReg(%d, x%d);\n" % (20 + i, i) for i in range(n))
    tail += "".join("setUserReg(%d, k%d);\n" % (40 + i, i) for i in range(k))
    return head, changes, tail


P1 = pressure(4)
P2 = pressure(8, 4)

CASES = [
    # The comparison t1 < b is 1 on the path that skips its clearing write;
    # the && behind the join must read that 1, so t3 keeps -5.
    ("comparison_result_across_its_join",
     P1[0] +
     "var a = 1;\nvar b = 5;\nvar t0 = 0;\nvar t1 = 3;\nvar t2 = 1;\nvar t3 = -5;\nvar t4 = 0;\nvar t5 = 0;\n"
     "var i0 = 0;\n"
     "while (i0 < 1) {\n"
     "  i0 += 1;\n"
     "  t1 = (t5 || t4) && t1 < t0;\n"
     "  if (t1 < b && (t1 ? t2 && t2 : 1)) { } else { t3 = a ? 1 : 2; }\n"
     "}\n"
     "setUserReg(4, t3);\n" + P1[2],
     [(4, -5)]),
    # Only case 2 writes t1; with t3 = 5 only the default runs, so t1 stays -2.
    ("write_in_a_case_not_taken",
     P2[0] +
     "var t1 = -2;\nvar t2 = 7;\nvar t3 = 5;\n"
     "switch (t3) {\n  case 2:\n    t1 = 99;\n  default:\n    t2 = t2 + 1;\n}\n" + P2[1] +
     "setUserReg(5, t1);\nsetUserReg(6, t2);\n" + P2[2],
     [(5, -2), (6, 8)]),
    # The same switch taking case 2.
    ("write_in_the_case_taken",
     P2[0] +
     "var t1 = -2;\nvar t2 = 7;\nvar t3 = 2;\n"
     "switch (t3) {\n  case 2:\n    t1 = 99;\n  default:\n    t2 = t2 + 1;\n}\n" + P2[1] +
     "setUserReg(5, t1);\nsetUserReg(6, t2);\n" + P2[2],
     [(5, 99), (6, 7)]),
    # t |= ... at the end of a loop body, after the body's reads of t; t was
    # first written through a move folded into the subtraction.
    ("loop_update_after_folded_move",
     "var in1 = getUserReg(15);\nvar in2 = getUserReg(10);\nvar in3 = getUserReg(11);\nvar v4 = 2;\n"
     "var t = (1 ? (in2 - v4) : in1);\nvar i = 0;\n"
     "while (i < 2) {\n  i += 1;\n  setUserReg(7, (t ? t : in1));\n"
     "  if (in3) {\n    t |= ((in1 - in1) <= (in2 >= in3));\n  }\n}\n",
     [(7, 98), (7, 99)]),
    # x is read on every pass of a loop whose head follows the end of an if.
    ("value_read_in_a_loop_after_an_if",
     "var c = getUserReg(8);\nvar x = getUserReg(10);\nvar i = 0;\n"
     "if (c) {\n  setUserReg(2, c);\n}\n"
     "while (i < 3) {\n  i += 1;\n  setUserReg(1, x);\n  var y = i + 7;\n  var z = y + i;\n  setUserReg(3, z);\n}\n",
     [(2, 1000), (1, 100), (3, 9), (1, 100), (3, 11), (1, 100), (3, 13)]),
    # A truth constant decides && and ||, but the call beside it still runs.
    ("call_beside_a_deciding_truth_constant",
     "var f(var p) {\n  setUserReg(3, p + 1);\n  return p;\n}\n"
     "var a = getUserReg(10);\nvar r = f(a) && (1 > 2);\nvar s = (2 > 1) || f(a);\n"
     "setUserReg(4, r);\nsetUserReg(5, s);\n",
     [(3, 101), (3, 101), (4, 0), (5, 1)]),
    # The loop never runs: the function returns p, not the loop's leftovers.
    ("return_in_a_loop_that_may_not_run",
     "var f(var p, const q) {\n  var i = 0;\n  while (i < 0) {\n    i += 1;\n"
     "    if (1) {\n      return 7;\n    }\n  }\n  return p;\n}\n"
     "var a = getUserReg(10);\nsetUserReg(3, f(a, 1));\n",
     [(3, 100)]),
]

INPUTS = {8 + i: 1000 + i for i in range(8)}
INPUTS[10] = 100


def writes(image, device):
    events, _ = sequencer_sim.run(sequencer_sim.text_words(image), device in MOSKET, INPUTS)
    return [(e[1], e[2]) for e in events if e[0] == "st" and 1 <= e[1] <= 7]


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("name, source, expected", CASES, ids=[c[0] for c in CASES])
def test_values_across_joins(device, name, source, expected):
    options = {"Corvan8": {"samplerate": 2.4e9}, "BriskQC": {"sequencer": "qa"}}.get(device, {})
    image, _ = core.compile_cadl(source, device, **options)
    assert writes(image, device) == [(r, v & 0xFFFFFFFF) for r, v in expected]
