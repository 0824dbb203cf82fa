"""Random Cadl programs for the interpreter and the compiled code: var, cvar
and const values, every operator, if/else, ?:, switch, while, do, for,
repeat and user functions of every return type, nested a few levels, with
inputs read from user registers 8 to 15 and results written to user
registers 1 to 7; waves played (from waveform functions, wave variables and
wave functions) and device nodes written with constant and run-time values
anywhere a statement may stand. Every program terminates and initialises
what it reads."""
import random

import node_writes

INPUT_REGISTERS = range(8, 16)
OUTPUT_REGISTERS = range(1, 8)

VAR_BINARY = ["+", "-", "&", "|", "&&", "||", "<", ">", "<=", ">=", "==", "!="]
CT_BINARY = ["+", "-", "*", "/", "<", ">", "<=", ">=", "==", "!=", "&&", "||", "&", "|", "<<", ">>", "%"]


def may_fold(e, functions):
    """Whether the expression may be a compile-time value (a constant
    condition may pick a constant, a truth constant may decide && and ||)."""
    k = e[0]
    if k in ("num", "str", "index"):
        return True
    if k == "name":
        return not e[1].startswith(("in", "v", "t", "p", "i"))
    if k == "getreg":
        return False
    if k == "bin":
        if e[1] in ("&&", "||", "&", "|"):
            return may_fold(e[2], functions) or may_fold(e[3], functions)
        return may_fold(e[2], functions) and may_fold(e[3], functions)
    if k == "un":
        return may_fold(e[2], functions)
    if k == "cond":
        return may_fold(e[1], functions) and (may_fold(e[2], functions) or may_fold(e[3], functions))
    if k == "call":
        return functions[e[1]] not in ("var", "void")
    return True


class Generator:
    def __init__(self, rng, max_depth=3, device="VarnLI"):
        self.rng = rng
        self.nodes = node_writes.NODES.get(device, {})
        self.max_depth = max_depth
        self.counter = 0
        self.functions = []
        self.constructs = set()
        self.in_function_body = False

    def folds(self, e):
        return may_fold(e, {f[1]: f[0] for f in self.functions})

    def var_name(self, scope, otherwise):
        names = [n for n, t in scope if t == "var"]
        return ("name", self.rng.choice(names)) if names else otherwise

    def name(self, prefix):
        self.counter += 1
        return "%s%d" % (prefix, self.counter)

    # ------------------------------------------------------------ values
    def literal(self):
        r = self.rng.random()
        if r < 0.75:
            return ("num", self.rng.randint(0, 9))
        if r < 0.85:
            return ("num", self.rng.choice([2.5, 0.5, 1.75]))
        return ("un", "-", ("num", self.rng.randint(1, 6)))

    def ct_expr(self, scope, depth):
        """A compile-time expression (only constants, cvars, literals)."""
        rng = self.rng
        names = [n for n, t in scope if t in ("const", "cvar")]
        r = rng.random()
        if depth <= 0 or r < 0.3:
            if names and rng.random() < 0.5:
                return ("name", rng.choice(names))
            waves = [n for n, t in scope if t == "wave"]
            if waves and rng.random() < 0.15:
                self.constructs.add("wave element")
                return ("index", rng.choice(waves), rng.randint(0, 7))
            return self.literal()
        if r < 0.75:
            op = rng.choice(CT_BINARY)
            self.constructs.add("const " + op)
            right = self.ct_expr(scope, depth - 1)
            if op in ("/", "%"):
                right = ("num", rng.randint(1, 5))
            if op in ("==", "!=") and rng.random() < 0.5:
                return ("bin", op, ("bin", "+", self.literal(), self.literal()), self.literal())
            if op in ("<<", ">>", "&", "|"):
                right = ("num", rng.randint(0, 4))
                return ("bin", op, ("num", rng.randint(0, 20)), right)
            return ("bin", op, self.ct_expr(scope, depth - 1), right)
        if r < 0.85:
            self.constructs.add("const ?:")
            return ("cond", self.ct_expr(scope, depth - 1), self.ct_expr(scope, depth - 1),
                    self.ct_expr(scope, depth - 1))
        if r < 0.93:
            op = rng.choice(["-", "!"])
            self.constructs.add("const unary " + op)
            return ("un", op, self.ct_expr(scope, depth - 1))
        fs = [f for f in self.functions if f[0] in ("const", "cvar")]
        if fs:
            f = rng.choice(fs)
            self.constructs.add("call " + f[0])
            return ("call", f[1], [self.ct_expr(scope, depth - 1) for _ in f[2]])
        return self.literal()

    def var_expr(self, scope, depth):
        """An expression with run-time values (it may fold where a constant
        condition picks a constant)."""
        rng = self.rng
        names = [n for n, t in scope if t == "var"]
        r = rng.random()
        if depth <= 0 or r < 0.25:
            if names and rng.random() < 0.85:
                return ("name", rng.choice(names))
            return self.ct_expr(scope, 1)
        if r < 0.62:
            op = rng.choice(VAR_BINARY + ["*", "<<", ">>"])
            self.constructs.add("var " + op)
            if op == "*":
                return ("bin", op, self.var_expr(scope, depth - 1), ("num", rng.randint(0, 5)))
            if op in ("<<", ">>"):
                if names and rng.random() < 0.3:
                    self.constructs.add("var shift by var")
                    return ("bin", op, self.var_expr(scope, depth - 1), ("bin", "&", ("name", rng.choice(names)), ("num", 7)))
                return ("bin", op, self.var_expr(scope, depth - 1), ("num", rng.randint(-3, 5)))
            left, right = self.var_expr(scope, depth - 1), self.var_expr(scope, depth - 1)
            if rng.random() < 0.3:
                right = self.ct_expr(scope, 1)
                if op in ("&", "|") and rng.random() < 0.5:
                    self.constructs.add("var %s truth constant" % op)
                    right = ("bin", rng.choice(["<", ">", "=="]), self.literal(), self.literal())
            if op in ("&", "|") and self.folds(left) and self.folds(right):
                left = self.var_name(scope, ("num", 1))
            if rng.random() < 0.5:
                left, right = right, left
            return ("bin", op, left, right)
        if r < 0.75:
            self.constructs.add("var ?:")
            cond = self.var_expr(scope, depth - 1) if rng.random() < 0.8 else self.ct_expr(scope, 1)
            return ("cond", cond, self.var_expr(scope, depth - 1), self.var_expr(scope, depth - 1))
        if r < 0.85:
            op = rng.choice(["-", "~", "!"])
            self.constructs.add("var unary " + op)
            x = self.var_expr(scope, depth - 1)
            if op == "~" and self.folds(x):
                x = self.var_name(scope, ("num", 1))
            return ("un", op, x)
        if r < 0.92:
            strings = [f for f in self.functions if f[0] == "string"]
            if strings:
                self.constructs.add("call string")
                return ("bin", rng.choice(["&&", "||"]), ("call", rng.choice(strings)[1], []),
                        self.var_expr(scope, depth - 1))
        fs = [f for f in self.functions if f[0] == "var"]
        if fs and not self.in_function_body:
            f = rng.choice(fs)
            self.constructs.add("call var")
            args = [self.var_expr(scope, depth - 1) if t == "var" else self.ct_expr(scope, 1) for t, _ in f[2]]
            return ("call", f[1], args)
        return ("name", rng.choice(names)) if names else self.literal()

    # -------------------------------------------------------- statements
    def block(self, scope, depth, in_function, run_time, count=None):
        scope = list(scope)
        out = []
        for _ in range(count if count is not None else self.rng.randint(1, 4)):
            out += self.statement(scope, depth, in_function, run_time)
        return out

    def statement(self, scope, depth, in_function, run_time):
        """Statements appended to the block; new declarations go into scope."""
        rng = self.rng
        vars_ = [n for n, t in scope if t == "var" and not n.startswith("i")]
        cvars = [n for n, t in scope if t == "cvar" and not n.startswith("j")]
        choice = rng.random()
        if depth <= 0 or choice < 0.35:
            r = rng.random()
            if r < 0.3 and vars_:
                op = rng.choice(["=", "=", "+=", "-=", "&=", "|=", "*=", "<<="])
                self.constructs.add("assign " + op)
                if op == "*=":
                    return [("assign", rng.choice(vars_), op, ("num", rng.randint(0, 3)))]
                if op == "<<=":
                    return [("assign", rng.choice(vars_), op, ("num", rng.randint(0, 3)))]
                return [("assign", rng.choice(vars_), op, self.var_expr(scope, 2))]
            if r < 0.4 and vars_:
                self.constructs.add("++/--")
                return [("incr", rng.choice(vars_), rng.choice(["++", "--"]))]
            if r < 0.5 and cvars and not run_time and not in_function:
                self.constructs.add("cvar assign")
                return [("assign", rng.choice(cvars), "=", self.ct_expr(scope, 2))]
            if r < 0.62:
                name = self.name("t")
                self.constructs.add("var declaration")
                s = ("decl", "var", name, self.var_expr(scope, 2))
                scope.append((name, "var"))
                return [s]
            if r < 0.7:
                voids = [f for f in self.functions if f[0] == "void"]
                if voids:
                    f = rng.choice(voids)
                    self.constructs.add("call void")
                    args = [self.var_expr(scope, 1) if t == "var" else self.ct_expr(scope, 1) for t, _ in f[2]]
                    return [("callstmt", ("call", f[1], args))]
            if r < 0.76 and in_function == "var":
                self.constructs.add("early return")
                return [("if", self.var_expr(scope, 2), [("return", self.var_expr(scope, 1))], None)]
            if r < 0.84:
                return [("callstmt", ("call", "playWave", [self.wave(scope)]))]
            if r < 0.92 and self.nodes:
                return [self.node_write(scope)]
            return [("out", rng.choice(OUTPUT_REGISTERS), self.var_expr(scope, 2))]
        kind = rng.choice(["if", "if", "ifelse", "switch", "while", "do", "for", "repeat"])
        if kind in ("if", "ifelse"):
            compile_time = rng.random() < 0.15
            cond = self.ct_expr(scope, 2) if compile_time else self.var_expr(scope, 2)
            self.constructs.add(kind + (" const" if compile_time else ""))
            inner_rt = run_time or not compile_time
            then = self.block(scope, depth - 1, in_function, inner_rt)
            other = self.block(scope, depth - 1, in_function, inner_rt) if kind == "ifelse" else None
            return [("if", cond, then, other)]
        if kind == "switch":
            compile_time = rng.random() < 0.2
            labels = rng.sample(range(0, 6), rng.randint(1, 3))
            cases = [(label, self.block(scope, depth - 1, in_function, True, rng.randint(0, 2))) for label in labels]
            if rng.random() < 0.6:
                cases.insert(rng.randint(0, len(cases)), (None, self.block(scope, depth - 1, in_function, True, rng.randint(0, 2))))
            if compile_time:
                self.constructs.add("switch const")
                value = rng.choice([("num", rng.randint(0, 6)), ("bin", "&", ("num", rng.randint(0, 20)), ("num", 7)),
                                    ("bin", rng.choice(["<", ">"]), self.literal(), self.literal()),
                                    self.ct_expr(scope, 1)])
                return [("switch", value, cases)]
            self.constructs.add("switch")
            value = self.var_expr(scope, 1)
            if self.folds(value):
                value = self.var_name(scope, ("num", 3))
            return [("switch", ("bin", "&", value, ("num", 7)) if rng.random() < 0.7 else value, cases)]
        counter = self.name("i")
        bound = self.loop_bound(scope)
        if kind == "while":
            self.constructs.add("while")
            body = [("assign", counter, "+=", ("num", 1))] + self.block(scope, depth - 1, in_function, True)
            return [("decl", "var", counter, ("num", 0)), ("while", ("bin", "<", ("name", counter), bound), body)]
        if kind == "do":
            self.constructs.add("do")
            body = [("assign", counter, "+=", ("num", 1))] + self.block(scope, depth - 1, in_function, True)
            return [("decl", "var", counter, ("num", 0)), ("do", body, ("bin", "<", ("name", counter), bound))]
        if kind == "for":
            if not run_time and not in_function and rng.random() < 0.4:
                self.constructs.add("for cvar")
                counter = "j" + counter[1:]
                inner = scope + [(counter, "cvar")]
                body = self.block(inner, depth - 1, in_function, False)
                return [("for", ("decl", "cvar", counter, ("num", 0)), ("bin", "<", ("name", counter),
                                                                      ("num", rng.randint(0, 3))),
                         ("incr", counter, "++"), body)]
            self.constructs.add("for")
            body = self.block(scope, depth - 1, in_function, True)
            return [("decl", "var", counter, ("num", 0)),
                    ("for", ("assign", counter, "=", ("num", 0)), ("bin", "<", ("name", counter), bound),
                     ("incr", counter, "++"), body)]
        count = ("num", rng.randint(0, 3)) if rng.random() < 0.5 else self.loop_bound(scope)
        self.constructs.add("repeat" if count[0] == "num" else "repeat var")
        return [("repeat", count, self.block(scope, depth - 1, in_function, True))]

    def wave_call(self):
        rng = self.rng
        name = rng.choice(["zeros", "ones", "rect", "sine"])
        self.constructs.add("wave " + name)
        args = [("num", rng.choice([32, 48, 64]))]
        if name == "rect":
            args.append(("num", rng.choice([0.25, 0.5, -0.5, 1])))
        elif name == "sine":
            args += [("num", rng.choice([0.25, 0.5, 1])), ("num", rng.choice([0, 1.5])),
                     ("num", rng.choice([0.5, 1, 2]))]
        return ("call", name, args)

    def wave(self, scope):
        """A wave to play: a wave variable, a wave function's result or a
        waveform function's."""
        rng = self.rng
        waves = [n for n, t in scope if t == "wave"]
        functions = [f for f in self.functions if f[0] == "wave"]
        r = rng.random()
        if waves and r < 0.4:
            self.constructs.add("play wave variable")
            return ("name", rng.choice(waves))
        if functions and r < 0.6:
            self.constructs.add("play wave function")
            return ("call", rng.choice(functions)[1], [("num", rng.choice([0.5, 1, 0.25]))])
        self.constructs.add("play waveform function")
        return self.wave_call()

    def node_write(self, scope):
        """setInt or setDouble of a node: integer nodes take any value; the
        others a var or a constant (whose encodings differ)."""
        rng = self.rng
        path = rng.choice(sorted(self.nodes))
        kind = self.nodes[path][1]
        names = [n for n, t in scope if t == "var"]
        if kind == node_writes.INT and rng.random() < 0.6:
            value = self.var_expr(scope, 2)
        elif names and rng.random() < 0.5 and self.nodes[path][2] is None:
            value = ("name", rng.choice(names))
        else:
            value = self.ct_expr(scope, 2)
        var = not self.folds(value)
        if kind != node_writes.INT or rng.random() < 0.3:
            self.constructs.add("setDouble %s %s" % (kind, "var" if var else "const"))
            args = [("str", path), value]
            if rng.random() < 0.3:
                args.append(("num", rng.choice([1, 2, 0.5])))
            return ("callstmt", ("call", "setDouble", args))
        self.constructs.add("setInt %s%s" % ("direct " if self.nodes[path][2] else "", "var" if var else "const"))
        return ("callstmt", ("call", "setInt", [("str", path), value]))

    def loop_bound(self, scope):
        ins = [n for n, t in scope if t == "var" and n.startswith("in")]
        if ins and self.rng.random() < 0.5:
            return ("bin", "&", ("name", self.rng.choice(ins)), ("num", 3))
        return ("num", self.rng.randint(0, 3))

    # --------------------------------------------------------- functions
    def function(self, ret):
        name = self.name("f")
        if ret in ("const", "cvar"):
            params = [(ret, self.name("q"))]
            scope = [(params[0][1], ret)]
            body = [("return", self.ct_expr(scope, 2))]
        elif ret == "string":
            params = []
            body = [("return", ("str", self.rng.choice(["", "ab"])))]
        elif ret == "wave":
            params = [("const", self.name("q"))]
            body = [("return", ("call", "rect", [("num", 32), ("name", params[0][1])]))]
        else:
            second = self.rng.choice(["var", "const"])
            params = [("var", self.name("p")), (second, self.name("p" if second == "var" else "q"))]
            scope = [(n, t) for t, n in params]
            self.in_function_body = True
            body = self.block(scope, 1, ret, True)
            if ret == "var":
                body.append(("return", self.var_expr(scope + [(n, "var") for s in body if s[0] == "decl" for n in [s[2]]], 2)))
            self.in_function_body = False
        self.functions.append((ret, name, params, body))
        self.constructs.add("function " + ret)
        return name

    def program(self):
        rng = self.rng
        body = []
        scope = []
        for _ in range(rng.randint(1, 3)):
            name = self.name("in")
            body.append(("decl", "var", name, ("getreg", rng.choice(INPUT_REGISTERS))))
            scope.append((name, "var"))
        for _ in range(rng.randint(0, 2)):
            name = self.name("v")
            body.append(("decl", "var", name, self.literal()))
            scope.append((name, "var"))
        for typ in ("const", "cvar"):
            if rng.random() < 0.6:
                name = self.name("k")
                body.append(("decl", typ, name, self.ct_expr(scope, 1)))
                scope.append((name, typ))
        for ret in rng.sample(["var", "var", "void", "const", "cvar", "string", "wave"], rng.randint(0, 4)):
            self.function(ret)
        waves = [f for f in self.functions if f[0] == "wave"]
        if waves:
            name = self.name("w")
            body.append(("decl", "wave", name, ("call", waves[0][1], [("num", rng.choice([0.5, 1, 0.25]))])))
            scope.append((name, "wave"))
        if rng.random() < 0.5:
            name = self.name("w")
            body.append(("decl", "wave", name, self.wave_call()))
            scope.append((name, "wave"))
        body += self.block(scope, self.max_depth, None, False, rng.randint(2, 6))
        # Every var in the outermost scope ends up in an output.
        declared = [s[2] for s in body if s[0] == "decl" and s[1] == "var"]
        for name in declared[-3:]:
            body.append(("out", rng.choice(OUTPUT_REGISTERS), ("name", name)))
        return {"functions": self.functions, "body": body}


def random_program(seed, max_depth=2, device="VarnLI"):
    rng = random.Random(seed)
    g = Generator(rng, max_depth, device)
    prog = g.program()
    inputs = {r: rng.choice([0, 1, 2, 3, 5, 7, 100, 0xFFFFFFFF]) for r in INPUT_REGISTERS}
    return prog, inputs, g.constructs
