"""Cadl programs as trees, printed as source and run by an interpreter of
the language's rules, written from the language's description alone (it
shares nothing with the compiler): what a program does to the outside, in
order, given the values its inputs read: user-register writes ("st",
register, value), node writes of setInt and setDouble (as node_writes
gives them) and the waves playWave plays ("play", samples).

Value rules the interpreter keeps:
- compile-time values (number literals, const, cvar, their folds) are
  tagged: literals and + - * / fold to doubles, comparisons and ! to
  integers 0/1, & | ~ to unsigned integers; they enter run-time code
  through the truncating integer conversion;
- run-time values (var) are 32-bit registers that wrap; a run-time
  comparison tests a 32-bit difference (a > b as a - b > 0, signed);
- a var times a constant needs a natural number; division and remainder
  take constants only; shifts by n move |n| mod 32 bits (a negative n
  turns the direction; a run-time amount with zero low five bits moves
  one bit), right shifts are arithmetic;
- && and || make truth values of both operands (both are evaluated); & and
  | are bitwise, a truth value being the number 0 or 1 there;
- folded equality compares numbers by value, whatever their types; a
  constant switch selects the case of the value's whole number, as a var
  of that value would;
- an unrolled or run-time loop, a switch (first matching case, no fall
  through, default otherwise), a repeat of a var count (which runs once
  for a negative count) and inlined user functions run as written.
Programs that meet a rule where the compiler knowingly departs from the
rules (truth of arithmetic on a truth value, remainder by zero) or a
conversion that fails raise Unchecked; the generator avoids them where it
can.
"""
import math

import node_writes

MASK = 0xFFFFFFFF


class Unchecked(Exception):
    """The program meets a rule this check leaves to other tests."""


class Returned(Exception):
    def __init__(self, value):
        super().__init__()
        self.value = value


class StepLimit(Exception):
    pass


def s32(v):
    v &= MASK
    return v - (1 << 32) if v & 0x80000000 else v


class CT:
    """A compile-time value: tag 'int', 'uint', 'double' or 'string';
    bool_kind marks the truth values of comparisons."""
    __slots__ = ("tag", "v", "bool_kind")

    def __init__(self, tag, v, bool_kind=False):
        self.tag, self.v, self.bool_kind = tag, v, bool_kind

    def to_double(self):
        if self.tag == "string":
            raise Unchecked("string as number")
        return float(self.v)

    def to_int(self):
        if self.tag in ("int", "uint"):
            return s32(self.v)
        if self.tag == "string":
            raise Unchecked("string as number")
        x = self.v
        if math.isnan(x) or x <= -2147483649.0 or x >= 4294967296.0:
            raise Unchecked("conversion overflow")
        return s32(int(x))

    def to_uint(self):
        if self.tag == "uint":
            return self.v & MASK
        if self.tag == "int":
            if self.v < 0:
                raise Unchecked("negative to unsigned")
            return self.v
        x = self.to_double()
        if math.isnan(x) or x <= -1.0 or x >= 4294967296.0:
            raise Unchecked("conversion overflow")
        return int(x)

    def truth(self):
        if self.tag == "string":
            return 1 if self.v else 0
        return 1 if self.to_int() != 0 else 0


def same_number(a, b):
    """Equality of folded values: numbers by value (doubles within 2^-52),
    whatever their types; texts as texts."""
    if a.tag == "string" or b.tag == "string":
        return a.tag == b.tag and a.v == b.v
    if a.tag != "double" and b.tag != "double":
        return a.v == b.v
    return abs(float(a.v) - float(b.v)) < 2.0 ** -52


class Var:
    """A run-time value: 32 bits in a register."""
    __slots__ = ("v",)

    def __init__(self, v):
        self.v = v & MASK


def as_reg(x):
    """A value as it enters run-time code: a register or a truncated constant."""
    return x.v if isinstance(x, Var) else x.to_int() & MASK


# ---------------------------------------------------------------- printing

PREC = {"||": 1, "&&": 2, "|": 3, "&": 5, "==": 6, "!=": 6, "<": 7, ">": 7, "<=": 7, ">=": 7,
        "<<": 8, ">>": 8, "+": 9, "-": 9, "*": 10, "/": 10, "%": 10}


def show_num(x):
    if x == int(x) and abs(x) < 1e9:
        return str(int(x))
    return repr(x)


def expr_src(e):
    k = e[0]
    if k == "num":
        return show_num(e[1])
    if k == "str":
        return '"%s"' % e[1]
    if k == "name":
        return e[1]
    if k == "index":
        return "%s[%d]" % (e[1], e[2])
    if k == "bin":
        return "(%s %s %s)" % (expr_src(e[2]), e[1], expr_src(e[3]))
    if k == "un":
        return "%s(%s)" % (e[1], expr_src(e[2]))
    if k == "cond":
        return "(%s ? %s : %s)" % (expr_src(e[1]), expr_src(e[2]), expr_src(e[3]))
    if k == "call":
        return "%s(%s)" % (e[1], ", ".join(expr_src(a) for a in e[2]))
    if k == "getreg":
        return "getUserReg(%d)" % e[1]
    raise ValueError(k)


def stmt_src(s, ind):
    p = "  " * ind
    k = s[0]
    if k == "decl":
        return [p + "%s %s%s;" % (s[1], s[2], "" if s[3] is None else " = " + expr_src(s[3]))]
    if k == "assign":
        return [p + "%s %s %s;" % (s[1], s[2], expr_src(s[3]))]
    if k == "incr":
        return [p + "%s%s;" % (s[1], s[2])]
    if k == "out":
        return [p + "setUserReg(%d, %s);" % (s[1], expr_src(s[2]))]
    if k == "callstmt":
        return [p + expr_src(s[1]) + ";"]
    if k == "return":
        return [p + ("return;" if s[1] is None else "return %s;" % expr_src(s[1]))]
    if k == "if":
        out = [p + "if (%s) {" % expr_src(s[1])] + block_src(s[2], ind + 1)
        if s[3] is not None:
            out += [p + "} else {"] + block_src(s[3], ind + 1)
        return out + [p + "}"]
    if k == "switch":
        out = [p + "switch (%s) {" % expr_src(s[1])]
        for label, body in s[2]:
            out.append(p + ("  default:" if label is None else "  case %d:" % label))
            out += block_src(body, ind + 2) if body else [p + "    ;"]
        return out + [p + "}"]
    if k == "while":
        return [p + "while (%s) {" % expr_src(s[1])] + block_src(s[2], ind + 1) + [p + "}"]
    if k == "do":
        return [p + "do {"] + block_src(s[1], ind + 1) + [p + "} while (%s);" % expr_src(s[2])]
    if k == "for":
        init = stmt_src(s[1], 0)[0].rstrip(";")
        step = stmt_src(s[3], 0)[0].rstrip(";")
        return [p + "for (%s; %s; %s) {" % (init, expr_src(s[2]), step)] + block_src(s[4], ind + 1) + [p + "}"]
    if k == "repeat":
        return [p + "repeat (%s) {" % expr_src(s[1])] + block_src(s[2], ind + 1) + [p + "}"]
    raise ValueError(k)


def block_src(stmts, ind):
    out = []
    for s in stmts:
        out += stmt_src(s, ind)
    return out


def program_src(prog):
    lines = []
    for f in prog["functions"]:
        ret, name, params, body = f
        lines.append("%s %s(%s) {" % (ret, name, ", ".join("%s %s" % p for p in params)))
        lines += block_src(body, 1)
        lines.append("}")
    lines += block_src(prog["body"], 0)
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------- running

WAVE_FUNCTIONS = ("zeros", "ones", "rect", "sine")


def wave_samples(name, args):
    """The samples of a waveform function's wave (single channel)."""
    n = args[0].to_uint()
    if name == "zeros":
        return tuple([0.0] * n)
    if name == "ones":
        return tuple([1.0] * n)
    if name == "rect":
        return tuple([args[1].to_double()] * n)
    amplitude, phase, periods = (a.to_double() for a in args[1:4])
    omega = (periods + periods) * math.pi
    return tuple(amplitude * math.sin((i * omega) / float(n) + phase) for i in range(n))


class Interpreter:
    def __init__(self, prog, inputs, device="VarnLI", step_limit=100000):
        self.functions = {f[1]: f for f in prog["functions"]}
        self.prog = prog
        self.device = device
        self.inputs = inputs
        self.writes = []
        self.steps = 0
        self.step_limit = step_limit

    def run(self):
        self.block(self.prog["body"], {})
        return self.writes

    def tick(self):
        self.steps += 1
        if self.steps > self.step_limit:
            raise StepLimit()

    # statements ---------------------------------------------------------
    def block(self, stmts, env):
        for s in stmts:
            self.stmt(s, env)

    def stmt(self, s, env):
        self.tick()
        k = s[0]
        if k == "decl":
            typ, name, init = s[1], s[2], s[3]
            if init is None:
                env[name] = (typ, None)
                return
            v = self.expr(init, env)
            env[name] = (typ, Var(as_reg(v)) if typ == "var" else self.ct_store(typ, v))
        elif k == "assign":
            name, op, rhs = s[1], s[2], s[3]
            value = self.expr(rhs if op == "=" else ("bin", op[:-1], ("name", name), rhs), env)
            typ = env[name][0]
            env[name] = (typ, Var(as_reg(value)) if typ == "var" else self.ct_store(typ, value))
        elif k == "incr":
            typ, old = env[s[1]]
            delta = 1 if s[2] == "++" else -1
            if typ == "var":
                env[s[1]] = (typ, Var(old.v + delta))
            else:
                env[s[1]] = (typ, CT("double", old.to_double() + delta))
        elif k == "out":
            self.writes.append(("st", s[1], as_reg(self.expr(s[2], env))))
        elif k == "callstmt":
            self.expr(s[1], env)
        elif k == "return":
            raise Returned(None if s[1] is None else self.expr(s[1], env))
        elif k == "if":
            c = self.expr(s[1], env)
            if self.truth(c):
                self.block(s[2], env)
            elif s[3] is not None:
                self.block(s[3], env)
        elif k == "switch":
            value = self.expr(s[1], env)
            if isinstance(value, Var):
                chosen = next((body for label, body in s[2] if label is not None and value.v == label & MASK), None)
            else:
                # A constant switch selects what a var of its value would: the
                # case of its whole number.
                whole = value.to_int()
                chosen = next((body for label, body in s[2] if label is not None and whole == label), None)
            if chosen is None:
                chosen = next((body for label, body in reversed(s[2]) if label is None), None)
            if chosen is not None:
                self.block(chosen, env)
        elif k == "while":
            while self.truth(self.expr(s[1], env)):
                self.tick()
                self.block(s[2], env)
        elif k == "do":
            while True:
                self.tick()
                self.block(s[1], env)
                if not self.truth(self.expr(s[2], env)):
                    break
        elif k == "for":
            self.stmt(s[1], env)
            while self.truth(self.expr(s[2], env)):
                self.tick()
                self.block(s[4], env)
                self.stmt(s[3], env)
        elif k == "repeat":
            n = self.expr(s[1], env)
            if isinstance(n, Var):
                if n.v == 0:
                    return
                count = s32(n.v)
                self.block(s[2], env)
                while count - 1 > 0:
                    self.tick()
                    count -= 1
                    self.block(s[2], env)
            else:
                for _ in range(n.to_int()):
                    self.tick()
                    self.block(s[2], env)
        else:
            raise ValueError(k)

    def node_write(self, args):
        path, value = args[0].v, args[1]
        extra = args[2].to_double() if len(args) > 2 else 1.0
        if isinstance(value, Var):
            written = ("var", value.v)
        else:
            kind = node_writes.NODES[self.device][path][1]
            written = ("const", value.to_double(), value.to_int() if kind == node_writes.INT else 0)
        return node_writes.effect(self.device, path, written, extra)

    def ct_store(self, typ, v):
        if isinstance(v, Var):
            raise ValueError("a run-time value stored in a %s" % typ)
        return v

    @staticmethod
    def truth(c):
        if isinstance(c, Var):
            return c.v != 0
        return c.truth() != 0

    # expressions --------------------------------------------------------
    def expr(self, e, env):
        k = e[0]
        if k == "num":
            return CT("double", float(e[1]))
        if k == "str":
            return CT("string", e[1])
        if k == "name":
            typ, v = env[e[1]]
            if v is None:
                raise ValueError("uninitialised " + e[1])
            return v
        if k == "index":
            samples = env[e[1]][1].v
            return CT("double", samples[e[2]] if e[2] < len(samples) else 0.0)
        if k == "getreg":
            return Var(self.inputs.get(e[1], 0))
        if k == "un":
            x = self.expr(e[2], env)
            op = e[1]
            if isinstance(x, Var):
                if op == "-":
                    return Var(-x.v)
                if op == "~":
                    return Var(-1 - x.v)
                return Var(1 if x.v == 0 else 0)
            if op == "-":
                return CT("double", -x.to_double())
            if op == "~":
                return CT("uint", ~x.to_uint() & MASK)
            if x.tag == "string":
                return CT("int", 1 if x.v else 0)
            return CT("int", 1 if x.to_int() == 0 else 0)
        if k == "cond":
            c = self.expr(e[1], env)
            if isinstance(c, Var):
                chosen = self.expr(e[2] if c.v != 0 else e[3], env)
                return Var(as_reg(chosen))
            return self.expr(e[2] if c.to_int() != 0 else e[3], env)
        if k == "bin":
            a, b = self.expr(e[2], env), self.expr(e[3], env)
            return self.binary(e[1], a, b)
        if k == "call":
            return self.call(e[1], [self.expr(a, env) for a in e[2]])
        raise ValueError(k)

    def binary(self, op, a, b):
        if isinstance(a, Var) or isinstance(b, Var):
            return self.run_time(op, a, b)
        return self.fold(op, a, b)

    def fold(self, op, a, b):
        if op in ("+", "-", "*", "/", "%"):
            if a.tag == "string" or b.tag == "string":
                if op == "+" and a.tag == b.tag == "string":
                    return CT("string", a.v + b.v)
                raise Unchecked("string arithmetic")
            x, y = a.to_double(), b.to_double()
            kind = False  # arithmetic on a truth value gives a number (the compiler's rule, kept)
            if op == "+":
                return CT("double", x + y, kind)
            if op == "-":
                return CT("double", x - y, kind)
            if op == "*":
                return CT("double", x * y, kind)
            if y == 0.0:
                raise Unchecked("division by zero")
            return CT("double", x / y if op == "/" else math.fmod(x, y), kind)
        if op in ("<", ">", "<=", ">="):
            x, y = a.to_double(), b.to_double()
            r = {"<": x < y, ">": x > y, "<=": not (x > y), ">=": not (x < y)}[op]
            return CT("int", 1 if r else 0, True)
        if op in ("==", "!="):
            eq = same_number(a, b)
            return CT("int", (1 if eq else 0) ^ (1 if op == "!=" else 0), op == "==")
        if op in ("&", "|"):
            x, y = a.to_uint(), b.to_uint()
            return CT("uint", x & y if op == "&" else x | y, a.bool_kind or b.bool_kind)
        if op in ("&&", "||"):
            x, y = self.ct_truth(a), self.ct_truth(b)
            return CT("int", (x & y) if op == "&&" else (x | y), a.bool_kind or b.bool_kind)
        if op in ("<<", ">>"):
            n, x = b.to_int(), a.to_int()
            left = (op == "<<") != (n < 0)
            count = (abs(n) % 32) if n != -2147483648 else 0
            return CT("int", s32(x << count) if left else x >> count)
        raise ValueError(op)

    @staticmethod
    def ct_truth(a):
        if a.bool_kind and a.tag != "string":
            v = a.to_int()
            if v not in (0, 1):
                raise Unchecked("truth value out of 0/1")
            return v
        return a.truth()

    def run_time(self, op, a, b):
        if op in ("&&", "||"):
            constant = next((x for x in (a, b) if not isinstance(x, Var)), None)
            if constant is not None and constant.bool_kind and constant.tag != "string":
                # A truth constant decides at compile time: the result is
                # that constant when it decides, else the var's truth.
                deciding = self.ct_truth(constant) == (0 if op == "&&" else 1)
                if deciding:
                    return constant
            x, y = self.truth(a), self.truth(b)
            return Var((x and y) if op == "&&" else (x or y))
        if op == "*":
            var, k = (a, b) if isinstance(a, Var) else (b, a)
            x = k.to_double()
            if x < 0 or x != math.floor(x):
                raise ValueError("var times a non-natural number")
            return Var(var.v * k.to_uint())
        if op in ("/", "%"):
            raise ValueError("run-time division")
        if op in ("<<", ">>"):
            x = as_reg(a)
            if isinstance(b, Var):
                n = s32(b.v)
                if n == 0:
                    return Var(x)
                count = (abs(n) & 31) or 1
            else:
                n = b.to_int()
                count = (abs(n) % 32) if n != -2147483648 else 0
            left = (op == "<<") != (n < 0)
            return Var(x << count if left else s32(x) >> count)
        x, y = as_reg(a), as_reg(b)
        if op in (">", "<=", "<", ">="):
            return Var(self.compare(op, a, b, x, y))
        if op == "+":
            return Var(x + y)
        if op == "-":
            return Var(x - y)
        if op == "&":
            return Var(x & y)
        if op == "|":
            return Var(x | y)
        if op in ("==", "!="):
            return Var((1 if (x - y) & MASK == 0 else 0) ^ (op == "!="))
        raise ValueError(op)

    @staticmethod
    def compare(op, a, b, x, y):
        """The run-time comparisons test a 32-bit difference: a > b as
        a - b > 0; with a constant on the left, c > v as not (v + 1 - c > 0);
        < mirrors >; <= and >= invert > and <."""
        strict = {"<=": ">", ">=": "<"}.get(op, op)
        left_const = not isinstance(a, Var)
        right_const = not isinstance(b, Var)
        if strict == ">":
            r = (s32(y + 1 - x) <= 0) if left_const else (s32(x - y) > 0)
        elif right_const:
            r = s32(x + 1 - y) <= 0
        else:
            r = s32(y - x) > 0
        r = 1 if r else 0
        return r ^ 1 if op in ("<=", ">=") else r

    def call(self, name, args):
        if name in WAVE_FUNCTIONS:
            return CT("wave", wave_samples(name, args))
        if name == "playWave":
            self.writes.append(("play", args[0].v))
            return None
        if name in ("setInt", "setDouble"):
            self.writes.append(self.node_write(args))
            return None
        ret, _, params, body = self.functions[name]
        env = {}
        for (ptype, pname), arg in zip(params, args):
            if ptype == "var":
                env[pname] = ("var", Var(as_reg(arg)))
            elif ptype in ("const", "cvar"):
                env[pname] = (ptype, CT("double", arg.to_double(), arg.bool_kind))  # the kind goes along
            else:
                env[pname] = (ptype, arg)
        try:
            self.block(body, env)
        except Returned as r:
            if ret == "var":
                return Var(as_reg(r.value))
            return r.value
        return None
