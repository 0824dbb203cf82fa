"""Constant expressions the compiler folds, checked against C: random
expression texts (seeded), parsed by pycparser (C's grammar and precedence)
and evaluated here on that tree with C's rules, then compiled as
setUserReg(k, <expr>) and the values read back from the trace of the image
run on the test sequencer model."""
import json
import os
import random
import subprocess

import pytest
from pycparser import c_ast, c_parser

if not (os.environ.get("QORVEX_CADL_COMPILE") and os.environ.get("QORVEX_MODEL_RUN")):
    # Run by its own ctest entry (cadl_fold_oracle_tests), which names both programs.
    pytest.skip("QORVEX_CADL_COMPILE and QORVEX_MODEL_RUN name the programs (set by ctest)", allow_module_level=True)

RUN_TIMEOUT_S = 60
DEVICE = 16  # a device of the newer generation; its user registers 0 to 15 take the values
REGISTERS = 16
M = 0xFFFFFFFF

# Operators whose meaning Cadl shares with C on whole numbers ("/" divides as
# doubles, "^" is refused, shifts wrap to 32 bits; those are tested elsewhere).
BINARY = ["+", "-", "*", "%", "<", ">", "<=", ">=", "==", "!=", "&", "|", "&&", "||"]
UNARY = ["-", "!"]


class Unfit(Exception):
    """An expression outside the shared ground (refused or out of range)."""


def c_value(node):
    """The value of a pycparser expression tree under C's rules on ints."""
    if isinstance(node, c_ast.Constant):
        return int(node.value) if node.type == "int" else float(node.value)
    if isinstance(node, c_ast.ID) and node.name == "NAN":
        return float("nan")
    if isinstance(node, c_ast.TernaryOp):
        return c_value(node.iftrue) if c_value(node.cond) != 0 else c_value(node.iffalse)
    if isinstance(node, c_ast.UnaryOp):
        x = c_value(node.expr)
        return {"-": -x, "!": int(x == 0), "+": x}[node.op]
    if isinstance(node, c_ast.BinaryOp):
        # Both sides always: the compiler folds both (no side effects here, so
        # C's short circuit changes no value), and either may be unfit.
        a = c_value(node.left)
        b = c_value(node.right)
        if node.op == "&&":
            return int(a != 0 and b != 0)
        if node.op == "||":
            return int(a != 0 or b != 0)
        if node.op == "%":
            if b == 0:
                raise Unfit()
            return abs(a) % abs(b) * (1 if a >= 0 else -1)  # C truncates toward zero
        if node.op in ("&", "|") and (a < 0 or b < 0):
            raise Unfit()  # Cadl's bitwise operators take unsigned operands
        v = {"+": a + b, "-": a - b, "*": a * b, "<": int(a < b), ">": int(a > b), "<=": int(a <= b),
             ">=": int(a >= b), "==": int(a == b), "!=": int(a != b), "&": a & b, "|": a | b}[node.op]
        if abs(v) >= 1 << 31:
            raise Unfit()
        return v
    raise AssertionError(type(node))


_parser = c_parser.CParser()


def c_evaluate(text):
    tree = _parser.parse("int f(void) { return " + text + "; }")
    return c_value(tree.ext[0].body.block_items[0].expr)


def random_expression(rng, depth):
    """Source text; parentheses only now and then, so C's precedence decides."""
    if depth == 0 or rng.random() < 0.25:
        return str(rng.choice([0, 0, 1, 1, 2, 3, 5, 7, 9]))
    if rng.random() < 0.2:
        inner = random_expression(rng, depth - 1)
        return rng.choice(UNARY) + ("(" + inner + ")" if rng.random() < 0.5 else inner)
    text = random_expression(rng, depth - 1) + " " + rng.choice(BINARY) + " " + random_expression(rng, depth - 1)
    return "(" + text + ")" if rng.random() < 0.4 else text


def random_cases(seed, count):
    rng = random.Random(seed)
    cases = []
    while len(cases) < count:
        text = random_expression(rng, 4)
        # "- -x" would be a decrement in C and in Cadl alike.
        if "--" in text.replace(" ", ""):
            continue
        try:
            cases.append((text, c_evaluate(text)))
        except Unfit:
            continue
    return cases


def folded_values(tmp_path, texts):
    """What the compiled program writes to user registers 0, 1, ... for the texts."""
    source = "".join(f"setUserReg({k}, {text});\n" for k, text in enumerate(texts))
    return register_values(tmp_path, source, len(texts))


def compile_program(tmp_path, source):
    """The finished compile of the source: its image path, or the failed run."""
    src = tmp_path / "fold.seqc"
    src.write_text(source)
    elf = tmp_path / "fold.elf"
    return elf, subprocess.run([os.environ["QORVEX_CADL_COMPILE"], str(DEVICE), str(src), str(elf)],
                               capture_output=True, text=True, timeout=RUN_TIMEOUT_S, check=False)


def register_values(tmp_path, source, count):
    """What the compiled source writes to user registers 0 to count - 1."""
    elf, compiled = compile_program(tmp_path, source)
    assert compiled.returncode == 0, source + compiled.stderr
    run = subprocess.run([os.environ["QORVEX_MODEL_RUN"], str(elf)], capture_output=True, text=True,
                         timeout=RUN_TIMEOUT_S, check=False)
    assert run.returncode == 0, run.stderr
    result = json.loads(run.stdout)
    assert result["finished"]
    # A user-register write: the value stored to the register's address, then
    # the request (16, 11) naming the register.
    trace = result["trace"]
    values = {}
    for i in range(len(trace) - 2):
        if trace[i + 1] == ["st", 16, 11] and trace[i + 2][:2] == ["st", 17] and trace[i][0] == "st":
            values[trace[i + 2][2]] = trace[i][2]
    return [values.get(k) for k in range(count)]


@pytest.mark.parametrize("seed", range(12))
def test_random_constant_expressions_fold_as_c_evaluates_them(tmp_path, seed):
    cases = random_cases(seed, REGISTERS)
    got = folded_values(tmp_path, [text for text, _ in cases])
    for (text, expected), value in zip(cases, got):
        assert value == expected & M, f"{text}: C gives {expected}, folded {value}"


# Truth values in arithmetic, and non-whole numbers as truth values (their
# whole number decides, as in if and ?:).
SHOWN = [
    ("((1==1) + (1==1)) && 5", 1),
    ("(1<2)*2 && 1", 1),
    ("(1<2)*2 || 0", 1),
    ("((1==1) << 1) && 2", 1),
    ("((1==1) | 2) && 1", 1),
    ("-(1==1) && 1", 1),
    ("0.5 && 1", 0),
    ("0.25 || 0", 0),
    ("1.5 && 1", 1),
    ("0.0 || 0", 0),
    ("2 && 5", 1),
    ("(3||6)+1 && 5", 1),
]


def test_truth_values_in_arithmetic_are_numbers(tmp_path):
    got = folded_values(tmp_path, [text for text, _ in SHOWN])
    assert got == [expected for _, expected in SHOWN], list(zip(SHOWN, got))
