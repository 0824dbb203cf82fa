"""The value rules of constant expressions, one row each: what a folded
expression writes to a user register (read back from the image run on the
test sequencer model), or the error it is refused with. Each row names its
rule; where the compiler keeps a rule other than the one a literal reading
of the language's typing would give, the row says so and why. The values
are worked out by hand from the rule stated in the row."""
import pytest

from test_cadl_fold_oracle import compile_program, register_values

M = 0xFFFFFFFF

# (rule, expression, value written, departure and why; None where none)
FOLDED = [
    ("a number literal is a const double; / divides as doubles", "(7 / 2) * 2", 7, None),
    ("a comparison folds to the integer 1 or 0", "(3 > 2) + (2 > 3)", 1, None),
    ("a comparison folds to an integer that equals its number", "(1 < 2) == 1", 1,
     "values of different types would be unequal, giving 0: a user's test of a comparison "
     "against 1 must hold when the comparison does"),
    ("a folded equality compares numbers by value, not by type", "(2 > 1) == 1.0", 1,
     "same as above: an integer 1 and a double 1.0 are the same number to a user"),
    ("doubles are equal within 2^-52", "0.1 + 0.2 == 0.3", 1, None),
    ("doubles 1e-15 apart are unequal", "1e-15 == 0", 0, None),
    ("!= is the inverted equality", "(1 < 2) != 1", 0, None),
    ("|| and && fold to 0 or 1", "(1 < 2) + 5 || 0", 1,
     "a truth constant deciding the operator alone would hand on 6, the sum: || must give "
     "a truth value whatever its operands, as in C"),
    ("&& of two non-zero numbers is 1", "2 && 5", 1, None),
    ("a truth value is the whole number, truncated toward zero", "0.5 && 1", 0, None),
    ("a truth value of a negative fraction is 0", "-0.5 || 0", 0, None),
    ("a comparison with NaN is false", "(1e400 - 1e400) < 1", 0, None),
    ("NaN equals nothing, itself included", "(1e400 - 1e400) == (1e400 - 1e400)", 0, None),
    ("% of constants is the C remainder of doubles (sign of the left side)", "(-7.5 % 2) * 2", -3, None),
    ("a constant shift counts modulo 32", "1 << 33", 2, None),
    ("a negative shift turns the direction round", "8 >> -1", 16, None),
    ("& takes the unsigned whole parts", "6.5 & 3", 2, None),
    ("| takes the unsigned whole parts", "4 | 1.9", 5, None),
]

# Rules a program meets with a run-time value: v is a var holding 6. Each
# statement writes user register {k}.
# (rule, statement, value written, departure and why; None where none)
RUN_TIME = [
    ("| with a truth constant is bitwise on its number 0", "setUserReg({k}, v | (1 > 2));", 6,
     "taking the truth constant as deciding the operator would give the truth of v (1): "
     "a user's bitwise | of a flag must keep the other operand's bits, as in C"),
    ("& with a truth constant is bitwise on its number 1", "setUserReg({k}, v & (1 < 2));", 0,
     "the truth constant as deciding would give the truth of v (1) instead of v & 1"),
    ("| with a truth constant on the left", "setUserReg({k}, (1 < 2) | v);", 7,
     "the truth constant as deciding would give 1"),
    ("&& with a false truth constant is 0", "setUserReg({k}, v && (1 > 2));", 0, None),
    ("|| with a true truth constant is 1", "setUserReg({k}, v || (1 < 2));", 1, None),
    ("&& with a true truth constant is the truth of v", "setUserReg({k}, v && (1 < 2));", 1, None),
    ("a constant switch selects by number: an unsigned 3 matches case 3",
     "switch (3 & 7) {{ case 3: setUserReg({k}, 1); default: setUserReg({k}, 2); }}", 1,
     "equality with types would make the unsigned 3 unequal to the label's double 3 and take the "
     "default: a switch on a folded value must select what the same value in a var selects"),
    ("a constant switch selects the case of its whole number, as a var of its value would",
     "switch (3 / 2) {{ case 1: setUserReg({k}, 5); default: setUserReg({k}, 6); }}", 5,
     "selecting by equal value while the case of the whole number is the live one ran neither case "
     "(nothing written); a var holding 3 / 2 holds 1 and takes case 1"),
    ("a constant switch on a comparison matches case 1",
     "switch (2 > 1) {{ case 0: setUserReg({k}, 3); case 1: setUserReg({k}, 4); }}", 4,
     "as above: an integer 1 and the label 1 are the same number"),
]

# (rule, statement, error text, departure and why; None where none)
REFUSED = [
    ("division by zero is refused", "setUserReg(0, 7 / 0);", "division by zero", None),
    ("remainder by zero is refused like division by zero", "setUserReg(0, 7 % 0);", "division by zero",
     "a remainder by zero would fold to NaN with no message, and the NaN would reach the "
     "device as some number: the user is told instead, as for /"),
    ("a negative operand of & has no unsigned value", "setUserReg(0, -1 & 3);", "negative overflow", None),
]


def test_folded_value_rules(tmp_path):
    wrong = []
    # Sixteen user registers: one compile per sixteen rows.
    for start in range(0, len(FOLDED), 16):
        rows = FOLDED[start:start + 16]
        got = register_values(tmp_path, "".join(f"setUserReg({k}, {e});\n" for k, (_, e, _, _) in enumerate(rows)),
                              len(rows))
        wrong += [(rule, expr, value, g) for (rule, expr, value, _), g in zip(rows, got) if g != value & M]
    assert not wrong, wrong


def test_run_time_value_rules(tmp_path):
    source = "var v = 6;\n" + "".join(s.format(k=k) + "\n" for k, (_, s, _, _) in enumerate(RUN_TIME))
    got = register_values(tmp_path, source, len(RUN_TIME))
    wrong = [(rule, s, value, g) for (rule, s, value, _), g in zip(RUN_TIME, got) if g != value & M]
    assert not wrong, wrong


@pytest.mark.parametrize("rule,statement,text,departure", REFUSED, ids=[r[0] for r in REFUSED])
def test_refused_value_rules(tmp_path, rule, statement, text, departure):
    _, compiled = compile_program(tmp_path, statement + "\n")
    assert compiled.returncode != 0, rule
    assert text in compiled.stderr, compiled.stderr
