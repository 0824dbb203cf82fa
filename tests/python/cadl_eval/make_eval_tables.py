#!/usr/bin/python3
"""Writes the evaluator test tables from an independent model of Cadl:

- var_code_cases.json: programs over run-time vars (arithmetic, comparisons,
  shifts, logic, branches, loops, switch, inlined returns) with random inputs
  and the values the sequencer must leave, computed here with 32-bit wrap the
  way the instruction sequences compute them (differences tested > 0, single
  bit shifts, logical shift right).
- fold_cases.json: constant expressions with the value the compiler must fold
  them to, computed with Python's IEEE doubles.

Hypothesis draws the cases, derandomized, so a rerun writes the same files:
    /usr/bin/python3 tests/python/cadl_eval/make_eval_tables.py tests/qxAWG/eval
With --check DIR it writes nothing and fails when the files in DIR differ
from what it would write.
"""
import functools
import json
import math
import struct
import sys
from pathlib import Path

from hypothesis import HealthCheck, given, settings, assume, strategies as st

M = 0xFFFFFFFF


def s32(x):
    x &= M
    return x - (1 << 32) if x >= (1 << 31) else x


# ---------------------------------------------------------------- var code
class V:
    """A var expression: its source text and its run-time value function."""

    def __init__(self, text, fn):
        self.text = text
        self.fn = fn


def gt_vv(a, b):
    return 1 if s32(a - b) > 0 else 0


def gt_vc(a, c):
    return 1 if s32(a - c) > 0 else 0


def gt_cv(c, b):
    # addi d, rR, 1 - c; false-shape
    return 0 if s32(b + 1 - c) > 0 else 1


def lt_vv(a, b):
    return 1 if s32(b - a) > 0 else 0


def lt_vc(a, c):
    return 0 if s32(a + 1 - c) > 0 else 1


def lt_cv(c, b):
    return 1 if s32(b - c) > 0 else 0


def shift_const(x, n, right):
    if n < 0:
        right = not right
    count = abs(n) % 32
    for _ in range(count):
        x = (x >> 1) if right else ((x << 1) & M)
    return x & M


def shift_var(x, n, right):
    n = s32(n)
    if n == 0:
        return x & M
    if n < 0:
        right = not right
        t = (-n) & 31
    else:
        t = n & 31
    count = t if t > 0 else 1  # the loops test after shifting
    return shift_const(x, count, right)


CMP_VV = {">": gt_vv, "<": lt_vv,
          "<=": lambda a, b: 1 - gt_vv(a, b), ">=": lambda a, b: 1 - lt_vv(a, b),
          "==": lambda a, b: 1 if (a - b) & M == 0 else 0, "!=": lambda a, b: 0 if (a - b) & M == 0 else 1}
CMP_VC = {">": gt_vc, "<": lt_vc,
          "<=": lambda a, c: 1 - gt_vc(a, c), ">=": lambda a, c: 1 - lt_vc(a, c),
          "==": lambda a, c: 1 if (a - c) & M == 0 else 0, "!=": lambda a, c: 0 if (a - c) & M == 0 else 1}
CMP_CV = {">": gt_cv, "<": lt_cv,
          "<=": lambda c, b: 1 - gt_cv(c, b), ">=": lambda c, b: 1 - lt_cv(c, b),
          "==": lambda c, b: 1 if (b - c) & M == 0 else 0, "!=": lambda c, b: 0 if (b - c) & M == 0 else 1}

small_const = st.integers(0, 1000)


@functools.lru_cache(maxsize=None)
def var_exprs(names):
    # One strategy per set of names, built once: hypothesis prepares each new
    # strategy object anew, which cost the table minutes when every program
    # drawn built its own.
    leaves = st.sampled_from(names).map(lambda n: V(n, lambda env, n=n: env[n] & M))

    def extend(sub):
        def vv(op, f):
            return st.tuples(sub, sub).map(
                lambda p: V(f"({p[0].text} {op} {p[1].text})",
                            lambda env, p=p: f(p[0].fn(env), p[1].fn(env)) & M))

        def vc(op, f):
            return st.tuples(sub, small_const).map(
                lambda p: V(f"({p[0].text} {op} {p[1]})", lambda env, p=p: f(p[0].fn(env), p[1]) & M))

        def cv(op, f):
            return st.tuples(small_const, sub).map(
                lambda p: V(f"({p[0]} {op} {p[1].text})", lambda env, p=p: f(p[0], p[1].fn(env)) & M))

        def unary(op, f):
            return sub.map(lambda x: V(f"({op}{x.text})", lambda env, x=x: f(x.fn(env)) & M))

        choices = [
            vv("+", lambda a, b: a + b), vc("+", lambda a, c: a + c), cv("+", lambda c, b: c + b),
            vv("-", lambda a, b: a - b), vc("-", lambda a, c: a - c), cv("-", lambda c, b: c - b),
            st.tuples(sub, st.integers(0, 40)).map(
                lambda p: V(f"({p[0].text} * {p[1]})", lambda env, p=p: (p[0].fn(env) * p[1]) & M)),
            st.tuples(st.integers(0, 40), sub).map(
                lambda p: V(f"({p[0]} * {p[1].text})", lambda env, p=p: (p[1].fn(env) * p[0]) & M)),
            vv("&", lambda a, b: a & b), vc("&", lambda a, c: a & c), cv("&", lambda c, b: c & b),
            vv("|", lambda a, b: a | b), vc("|", lambda a, c: a | c), cv("|", lambda c, b: c | b),
            vv("&&", lambda a, b: int(a != 0) & int(b != 0)), vc("&&", lambda a, c: int(a != 0) & int(c != 0)),
            vv("||", lambda a, b: int(a != 0) | int(b != 0)), cv("||", lambda c, b: int(c != 0) | int(b != 0)),
            unary("-", lambda x: -x), unary("~", lambda x: ~x), unary("!", lambda x: 1 if x == 0 else 0),
            st.tuples(sub, st.integers(-40, 40), st.sampled_from(["<<", ">>"])).map(
                lambda p: V(f"({p[0].text} {p[2]} {p[1]})" if p[1] >= 0 else f"({p[0].text} {p[2]} ({p[1]}))",
                            lambda env, p=p: shift_const(p[0].fn(env), p[1], p[2] == ">>"))),
            st.tuples(sub, sub, st.sampled_from(["<<", ">>"])).map(
                lambda p: V(f"({p[0].text} {p[2]} {p[1].text})",
                            lambda env, p=p: shift_var(p[0].fn(env), p[1].fn(env), p[2] == ">>"))),
            st.tuples(sub, sub, sub).map(
                lambda p: V(f"(({p[0].text}) ? {p[1].text} : {p[2].text})",
                            lambda env, p=p: p[1].fn(env) if p[0].fn(env) != 0 else p[2].fn(env))),
        ]
        for op in CMP_VV:
            choices.append(vv(op, CMP_VV[op]))
            choices.append(vc(op, CMP_VC[op]))
            choices.append(cv(op, CMP_CV[op]))
        return st.one_of(choices)

    return st.recursive(leaves, extend, max_leaves=6)


int32 = st.one_of(st.integers(-(1 << 31), (1 << 31) - 1), st.integers(-40, 40),
                  st.sampled_from([0, 1, -1, 31, 32, 33, (1 << 31) - 1, -(1 << 31)]))
INPUTS = ["a", "b", "c"]


def inputs_text(env):
    return "".join(f"var {n} = {env[n]};\n" for n in INPUTS)


@st.composite
def var_program(draw):
    env = {n: draw(int32) for n in INPUTS}
    uenv = {n: env[n] & M for n in INPUTS}
    shape = draw(st.sampled_from(["expr", "if", "ifelse", "while", "for", "dowhile", "repeat_var",
                                  "repeat_const", "switch", "function"]))
    e = var_exprs(tuple(INPUTS))
    text = inputs_text(env)
    if shape == "expr":
        x = draw(e)
        return text + f"var r = {x.text};\n", {"r": x.fn(uenv)}
    if shape in ("if", "ifelse"):
        c, t, f = draw(e), draw(e), draw(e)
        if shape == "if":
            text += f"var r = 7;\nif ({c.text}) r = {t.text};\n"
            return text, {"r": t.fn(uenv) if c.fn(uenv) != 0 else 7}
        text += f"var r = 0;\nif ({c.text}) {{\n  r = {t.text};\n}} else {{\n  r = {f.text};\n}}\n"
        return text, {"r": t.fn(uenv) if c.fn(uenv) != 0 else f.fn(uenv)}
    n = draw(st.integers(0, 6))
    body = var_exprs((*INPUTS, "s", "i"))
    x = draw(body)

    if shape == "while":
        text += f"var i = {n};\nvar s = 0;\nwhile (i > 0) {{\n  s = s + {x.text};\n  i = i - 1;\n}}\n"
        en = dict(uenv, i=n, s=0)
        while s32(en["i"]) > 0:
            en["s"] = (en["s"] + x.fn(en)) & M
            en["i"] = (en["i"] - 1) & M
        return text, {"s": en["s"], "i": en["i"]}
    if shape == "for":
        text += f"var s = 0;\nvar i = 0;\nfor (i = 0; i < {n}; i++) {{\n  s = s + {x.text};\n}}\n"
        en = dict(uenv, i=0, s=0)
        while lt_vc(en["i"], n):
            en["s"] = (en["s"] + x.fn(en)) & M
            en["i"] = (en["i"] + 1) & M
        return text, {"s": en["s"], "i": en["i"]}
    if shape == "dowhile":
        text += f"var s = 0;\nvar i = 0;\ndo {{\n  s = s + {x.text};\n  i = i + 1;\n}} while (i < {n});\n"
        en = dict(uenv, i=0, s=0)
        while True:
            en["s"] = (en["s"] + x.fn(en)) & M
            en["i"] = (en["i"] + 1) & M
            if not lt_vc(en["i"], n):
                break
        return text, {"s": en["s"], "i": en["i"]}
    if shape == "repeat_var":
        text += f"var n = {n};\nvar s = 0;\nvar i = 0;\nrepeat (n) {{\n  s = s + {x.text};\n  i = i + 1;\n}}\n"
        en = dict(uenv, i=0, s=0)
        for _ in range(n):
            en["s"] = (en["s"] + x.fn(en)) & M
            en["i"] = (en["i"] + 1) & M
        return text, {"s": en["s"], "i": en["i"]}
    if shape == "repeat_const":
        k = max(n, 2)
        text += f"var s = 0;\nvar i = 0;\nrepeat ({k}) {{\n  s = s + {x.text};\n  i = i + 1;\n}}\n"
        en = dict(uenv, i=0, s=0)
        for _ in range(k):
            en["s"] = (en["s"] + x.fn(en)) & M
            en["i"] = (en["i"] + 1) & M
        return text, {"s": en["s"], "i": en["i"]}
    if shape == "switch":
        sel = draw(e)
        labels = sorted(draw(st.sets(st.integers(0, 4), min_size=1, max_size=4)))
        arms = [draw(e) for _ in labels]
        has_default = draw(st.booleans())
        d = draw(e)
        text += f"var r = 99;\nswitch ({sel.text} & 7) {{\n"
        for k, arm in zip(labels, arms):
            text += f"  case {k}:\n    r = {arm.text};\n"
        if has_default:
            text += f"  default:\n    r = {d.text};\n"
        text += "}\n"
        v = sel.fn(uenv) & 7
        r = 99
        if v in labels:
            r = arms[labels.index(v)].fn(uenv)
        elif has_default:
            r = d.fn(uenv)
        return text, {"r": r}
    # An inlined function with a return inside a run-time branch.
    p = var_exprs(("x", "y"))
    early, late, cond = draw(p), draw(p), draw(p)
    ea, eb = draw(e), draw(e)
    fn = (f"var f(var x, var y) {{\n  if ({cond.text}) {{\n    return {early.text};\n  }}\n"
          f"  return {late.text};\n}}\n")
    text = fn + text + f"var r = f({ea.text}, {eb.text});\nvar q = f({eb.text}, {ea.text});\n"

    def call(xv, yv):
        fe = {"x": xv, "y": yv}
        return early.fn(fe) if cond.fn(fe) != 0 else late.fn(fe)

    return text, {"r": call(ea.fn(uenv), eb.fn(uenv)), "q": call(eb.fn(uenv), ea.fn(uenv))}


# ---------------------------------------------------------------- folding
def to_int(x):
    """The compiler's double-to-int32 conversion; None where it fails."""
    if math.isnan(x) or x <= -2147483649.0 or x >= 4294967296.0:
        return None
    t = int(x)
    return s32(t) if t >= (1 << 31) else t


def to_uint(x):
    if math.isnan(x) or x <= -1.0 or x >= 4294967296.0:
        return None
    return int(x)


class F:
    def __init__(self, text, value):
        self.text = text
        self.value = value


def literal(x):
    x = float(x) + 0.0  # no negative zero literal
    text = repr(float(x))
    return F(text if x >= 0 else f"(-{repr(float(-x))})", float(x))


nums = st.one_of(st.integers(-1000, 1000).map(float),
                 st.floats(-1e6, 1e6, allow_nan=False, allow_infinity=False).map(lambda v: round(v, 3)),
                 st.sampled_from([0.5, 2.5, -2.5, 1e-17, 3.0e9, 4294967295.0, 2147483648.0]))


def fold_exprs():
    leaves = nums.map(literal)

    def extend(sub):
        def arith(op, f):
            def make(p):
                a, b = p
                v = f(a.value, b.value)
                if v is None or not math.isfinite(v) or abs(v) > 1e12:
                    return None
                return F(f"({a.text} {op} {b.text})", v)
            return st.tuples(sub, sub).map(make).filter(lambda v: v is not None)

        def cmp(op, f):
            return st.tuples(sub, sub).map(lambda p: F(f"({p[0].text} {op} {p[1].text})",
                                                       1.0 if f(p[0].value, p[1].value) else 0.0))

        def bits(op, f):
            def make(p):
                a, b = to_uint(p[0].value), to_uint(p[1].value)
                return None if a is None or b is None else F(f"({p[0].text} {op} {p[1].text})", float(f(a, b)))
            return st.tuples(sub, sub).map(make).filter(lambda v: v is not None)

        def shift(op):
            def make(p):
                x, n = to_int(p[0].value), to_int(p[1].value)
                if x is None or n is None:
                    return None
                right = op == ">>"
                if n < 0:
                    right = not right
                count = 0 if n == -(1 << 31) else abs(n) % 32
                v = (x >> count) if right else s32(x << count)
                return F(f"({p[0].text} {op} {p[1].text})", float(v))
            return st.tuples(sub, sub).map(make).filter(lambda v: v is not None)

        def div(a, b):
            return None if b == 0.0 else a / b

        def mod(a, b):
            return None if b == 0.0 else math.fmod(a, b)

        eq = lambda a, b: abs(a - b) < 2.0 ** -52
        return st.one_of(
            arith("+", lambda a, b: a + b), arith("-", lambda a, b: a - b), arith("*", lambda a, b: a * b),
            arith("/", div), arith("%", mod),
            cmp(">", lambda a, b: a > b), cmp("<", lambda a, b: a < b), cmp("<=", lambda a, b: not a > b),
            cmp(">=", lambda a, b: not a < b), cmp("==", eq), cmp("!=", lambda a, b: not eq(a, b)),
            bits("&", lambda a, b: a & b), bits("|", lambda a, b: a | b), shift("<<"), shift(">>"),
            sub.map(lambda x: F(f"(-{x.text})", -x.value)),
            sub.map(lambda x: F(f"(!{x.text})", None if to_int(x.value) is None else
                                float(1 if to_int(x.value) == 0 else 0))).filter(lambda f: f.value is not None),
        )

    return st.recursive(leaves, extend, max_leaves=5)


def collect(strategy, count):
    out = []

    @settings(derandomize=True, max_examples=count, database=None, deadline=None,
              suppress_health_check=list(HealthCheck))
    @given(strategy)
    def gather(case):
        out.append(case)

    gather()
    return out


def tables():
    var_cases = []
    seen = set()
    for text, expect in collect(var_program(), 400):
        if text in seen:
            continue
        seen.add(text)
        var_cases.append({"source": text, "expect": {k: v & M for k, v in expect.items()}})
    fold_cases = []
    for f in collect(fold_exprs(), 400):
        if f.text in seen:
            continue
        seen.add(f.text)
        # The bit pattern too: a JSON reader need not round decimals exactly.
        bits = struct.unpack("<Q", struct.pack("<d", f.value))[0]
        fold_cases.append({"source": f"cvar r = {f.text};\n", "value": f.value, "bits": bits})
    return {"var_code_cases.json": json.dumps(var_cases, indent=1) + "\n",
            "fold_cases.json": json.dumps(fold_cases, indent=1) + "\n"}


def main(args):
    check = args[:1] == ["--check"]
    if check:
        args = args[1:]
    target = Path(args[0]) if args else Path(__file__).resolve().parents[2] / "qxAWG" / "eval"
    stale = []
    for name, text in tables().items():
        if check:
            if (target / name).read_text() != text:
                stale.append(name)
        else:
            (target / name).write_text(text)
    if stale:
        print("out of date, rerun this script: " + ", ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
