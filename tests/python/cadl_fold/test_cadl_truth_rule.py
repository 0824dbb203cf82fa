"""Every construct that takes a truth value, over the same constants, against
the C evaluation of the fold oracle: the operators, if, ?: and while take a
constant's whole number (truncated toward zero, so 0.5 is false; 2^31 wraps to
-2^31; NaN gives -2^31), and refuse one that has no 32-bit whole number,
naming the construct and the value. A compile-time for or do/while condition
stops only on exactly 0 (so 0.5 and NaN keep it going), as C tests a double.
Each compiled program is run on the test sequencer model."""
import math

import pytest

from test_cadl_fold_oracle import c_evaluate, compile_program, register_values

# Source text of each constant, its value, and the text C's evaluation reads.
VALUES = [
    ("0", 0.0),
    ("0.5", 0.5),
    ("-0.5", -0.5),
    ("1", 1.0),
    ("2147483648", 2.0**31),
    ("1e10", 1e10),
    ("(1e400 - 1e400)", math.nan),
]


def whole_number(x):
    """The constant's 32-bit whole number, or None when it has none."""
    if math.isnan(x):
        return -(2**31)
    if x <= -2147483649.0 or x >= 4294967296.0:
        return None
    n = math.trunc(x)
    return n - 2**32 if n >= 2**31 else n


def c_double(x):
    return "NAN" if math.isnan(x) else repr(x)


# construct, Cadl statements writing register k from the constant v (0 or 1),
# the C expression of the same truth (w: the value's text for C), and which
# reading of the constant the construct takes.
CONSTRUCTS = [
    ("if", "if ({v}) {{ setUserReg({k}, 1); }} else {{ setUserReg({k}, 0); }}", "{w} ? 1 : 0", "whole"),
    ("?:", "setUserReg({k}, {v} ? 1 : 0);", "{w} ? 1 : 0", "whole"),
    ("!", "setUserReg({k}, !{v});", "!{w}", "whole"),
    ("&&", "setUserReg({k}, {v} && 1);", "{w} && 1", "whole"),
    ("||", "setUserReg({k}, {v} || 0);", "{w} || 0", "whole"),
    # Compile-time loops, counted: one pass when the constant is true.
    ("while", "cvar c{k} = {v}; cvar n{k} = 0; while (c{k}) {{ n{k} = n{k} + 1; c{k} = 0; }} setUserReg({k}, n{k});",
     "{w} ? 1 : 0", "whole"),
    ("for", "cvar c{k} = {v}; cvar n{k} = 0; for (; c{k}; ) {{ n{k} = n{k} + 1; c{k} = 0; }} setUserReg({k}, n{k});",
     "{w} ? 1 : 0", "double"),
    # The body's first pass is unconditional; a second one follows a true value.
    ("do/while", "cvar c{k} = {v}; cvar n{k} = 0; do {{ n{k} = n{k} + 1; if (n{k} == 2) {{ c{k} = 0; }} }} "
     "while (c{k}); setUserReg({k}, n{k} - 1);", "{w} ? 1 : 0", "double"),
]


def expected(reading, c_text, x):
    """C's value of the construct, or None when the constant is refused."""
    if reading == "double":
        return c_evaluate(c_text.format(w=c_double(x)))
    n = whole_number(x)
    return None if n is None else c_evaluate(c_text.format(w=n))


@pytest.mark.parametrize("text,x", VALUES, ids=[t for t, _ in VALUES])
def test_each_construct_takes_the_truth_of_a_constant_as_c_does(tmp_path, text, x):
    taken = [(k, name, cadl, c_text, reading) for k, (name, cadl, c_text, reading) in enumerate(CONSTRUCTS)
             if expected(reading, c_text, x) is not None]
    source = "\n".join(cadl.format(v=text, k=k) for k, _, cadl, _, _ in taken) + "\n"
    got = register_values(tmp_path, source, len(CONSTRUCTS))
    for k, name, _, c_text, reading in taken:
        assert got[k] == expected(reading, c_text, x), f"{name} of {text}"


@pytest.mark.parametrize("name,cadl", [(name, cadl) for name, cadl, c_text, reading in CONSTRUCTS
                                       if expected(reading, c_text, 1e10) is None])
def test_a_constant_without_a_whole_number_is_refused_naming_construct_and_value(tmp_path, name, cadl):
    _, compiled = compile_program(tmp_path, cadl.format(v="1e10", k=0) + "\n")
    assert compiled.returncode != 0
    assert f"'{name}' can't take 1e+10 as a truth value" in compiled.stderr, compiled.stderr
    assert "bad numeric conversion" not in compiled.stderr


def test_the_table_covers_every_reading():
    # The refusals and the loop rule both occur, so both tests above bite.
    assert [name for name, _, c, r in CONSTRUCTS if expected(r, c, 1e10) is None] == \
        ["if", "?:", "!", "&&", "||", "while"]
    assert expected("whole", "{w} && 1", 0.5) == 0 and expected("double", "{w} ? 1 : 0", 0.5) == 1
