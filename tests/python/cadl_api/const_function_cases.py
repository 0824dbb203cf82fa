"""User const functions whose body fails only for values no call passes
(the stand-in 0 of a parameter among them), each with a call that is valid
and the value it gives (worked out by hand), and calls that do fail."""

# (definitions, a valid call, its value)
VALID = [
    ("const f(const p) { return round(100 * log(p)); }", "f(4)", 139),
    ("const f(const p) { return (p - 4) & 1; }", "f(101)", 1),
    ("const f(const p) { return 12 / (p == 0 ? 0 : p); }", "f(3)", 4),
    ("const f(const p) { return (p - 1e10) ? 1 : 2; }", "f(1e10)", 2),
    ("const f(const p) { return round(sqrt(p - 1)); }", "f(10)", 3),
    ("const f(const p) { return ~(p - 1) & 255; }", "f(1)", 255),
    ("const f(const p) { return !(p - 1e12); }", "f(1e12)", 1),
    ("const f(const p) { return round(acos(p + 2) * 3); }", "f(-2.5)", 6),
    ("const f(const p) { cvar c = p - 4; return log(c); }", "f(5)", 0),
    ("const g(const q) { return round(log(q)); }\nconst f(const p) { return g(p - 1) + 1; }", "f(3)", 2),
]

# (definitions, a call that fails, the error's text)
INVALID = [
    ("const f(const p) { return log(p); }", "f(0)", "log: invalid argument"),
    ("const f(const p) { return (p - 4) & 1; }", "f(3)", "bad numeric conversion: negative overflow"),
    ("const f(const p) { return 12 / (p == 0 ? 0 : p); }", "f(0)", "division by zero"),
    ("const f(const p) { return (p - 1e10) ? 1 : 2; }", "f(0)", "'?:' can't take -1e+10 as a truth value"),
    ("const g(const q) { return log(q); }\nconst f(const p) { return g(p - 1); }", "f(1)", "log: invalid argument"),
]


def program(definitions, call):
    """The definitions, a blank line, and the call on a line of its own."""
    return f"{definitions}\n\nsetUserReg(0, {call});\n"


def call_line(definitions):
    return definitions.count("\n") + 3
