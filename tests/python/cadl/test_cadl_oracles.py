"""Independent oracles for the Cadl parser, reached through the test-only
command-line parser named by QORVEX_CADL_PARSE (set by ctest):

- pycparser reads generated C-subset expressions; its fully parenthesised
  form must equal ours;
- a lark grammar of Cadl, written independently of our parser, must accept and reject
  generated programs exactly as our parser does.

Generation is derandomized, so every run sees the same cases."""
import os
import pathlib
import random
import subprocess

# The oracles come with scripts/install-deps: a missing one fails the run,
# it never passes the tests over.
import lark
import pycparser
import pytest
from hypothesis import given, settings, strategies as st
from pycparser import c_ast

PARSER = os.environ.get("QORVEX_CADL_PARSE")
if not PARSER:
    pytest.skip("QORVEX_CADL_PARSE names the command-line parser (set by ctest)", allow_module_level=True)

RUN_TIMEOUT_S = 30
GRAMMAR = lark.Lark((pathlib.Path(__file__).parent / "cadl.lark").read_text(),
                    parser="earley", lexer="basic", ambiguity="resolve")


def run_parser(source, mode="--dump"):
    done = subprocess.run([PARSER, mode], input=source.encode("latin-1"), capture_output=True,
                          timeout=RUN_TIMEOUT_S)
    assert done.returncode in (0, 1), done.stderr
    return done.returncode == 0, done.stdout.decode("latin-1")


# ---- expressions for pycparser ----

def number_text(value):
    return "%.17g" % value


BINARY = ["*", "/", "%", "+", "-", "<<", ">>", "<", ">", "<=", ">=", "==", "!=", "&", "^", "|", "&&", "||"]
UNARY = ["-", "+", "~", "!"]
ASSIGN = ["=", "+=", "-=", "*=", "/=", "%=", "&=", "^=", "|=", "<<=", ">>="]
NAMES = ["a", "b", "c", "x1", "_y"]


def gen_lvalue(rng, depth):
    name = rng.choice(NAMES)
    return name if rng.random() < 0.7 else "%s[%s]" % (name, gen_expr(rng, depth + 1))


def gen_expr(rng, depth=0):
    """C-subset expression text that both languages read alike."""
    choice = rng.randrange(12 if depth < 4 else 3)
    if choice == 0:
        return rng.choice(NAMES)
    if choice == 1:
        return rng.choice(["0", "7", "42", "1.5", "0.25", "1e3", "2.5E-2", "0x1F", ".5", "3."])
    if choice == 2:
        return '"s%d"' % rng.randrange(10)
    if choice in (3, 4, 5):
        return "%s %s %s" % (gen_expr(rng, depth + 1), rng.choice(BINARY), gen_expr(rng, depth + 1))
    if choice == 6:
        return "%s %s" % (rng.choice(UNARY), gen_expr(rng, depth + 1))
    if choice == 7:
        return "(%s)" % gen_expr(rng, depth + 1)
    if choice == 8:
        return "%s ? %s : %s" % (gen_expr(rng, depth + 1), gen_expr(rng, depth + 1), gen_expr(rng, depth + 1))
    if choice == 9:
        args = ", ".join(gen_expr(rng, depth + 1) for _ in range(rng.randrange(4)))
        return "f(%s)" % args
    if choice == 10:
        return rng.choice(["%s++", "%s--", "++%s", "--%s"]) % gen_lvalue(rng, depth)
    return "(%s %s %s)" % (gen_lvalue(rng, depth), rng.choice(ASSIGN), gen_expr(rng, depth + 1))


def c_parenthesised(node):
    if isinstance(node, c_ast.Constant):
        if node.type == "string":
            return node.value
        text = node.value
        value = float(int(text, 16)) if text.lower().startswith("0x") else float(text)
        return number_text(value)
    if isinstance(node, c_ast.ID):
        return node.name
    if isinstance(node, c_ast.UnaryOp):
        inner = c_parenthesised(node.expr)
        if node.op == "p++":
            return "(%s++)" % inner
        if node.op == "p--":
            return "(%s--)" % inner
        return "(%s%s)" % (node.op, inner)
    if isinstance(node, c_ast.BinaryOp):
        return "(%s %s %s)" % (c_parenthesised(node.left), node.op, c_parenthesised(node.right))
    if isinstance(node, c_ast.TernaryOp):
        return "(%s ? %s : %s)" % (c_parenthesised(node.cond), c_parenthesised(node.iftrue),
                                   c_parenthesised(node.iffalse))
    if isinstance(node, c_ast.Assignment):
        left, right = c_parenthesised(node.lvalue), c_parenthesised(node.rvalue)
        if node.op == "=":
            return "(%s = %s)" % (left, right)
        return "(%s = (%s %s %s))" % (left, left, node.op[:-1], right)
    if isinstance(node, c_ast.FuncCall):
        args = node.args.exprs if node.args else []
        return "%s(%s)" % (node.name.name, ", ".join(c_parenthesised(a) for a in args))
    if isinstance(node, c_ast.ArrayRef):
        return "%s[%s]" % (c_parenthesised(node.name), c_parenthesised(node.subscript))
    raise AssertionError("unexpected C node %r" % node)


C_PARSER = pycparser.CParser()


@settings(max_examples=400, derandomize=True, deadline=None)
@given(st.randoms(use_true_random=False))
def test_expressions_group_as_the_c_parser_groups_them(rng):
    expression = gen_expr(rng)
    statement = "r = %s;" % expression
    ok, ours = run_parser(statement, "--paren")
    assert ok, ours
    c_tree = C_PARSER.parse("void g(void) { %s }" % statement)
    theirs = c_parenthesised(c_tree.ext[0].body.block_items[0])
    assert ours.strip() == theirs, statement


# ---- programs for the lark grammar ----

def gen_statement(rng, depth=0):
    choice = rng.randrange(14 if depth < 3 else 4)
    if choice == 0:
        return "%s;" % gen_expr(rng, 2)
    if choice == 1:
        return "%s = %s;" % (gen_lvalue(rng, 2), gen_expr(rng, 2))
    if choice == 2:
        decls = ", ".join(rng.choice(NAMES) + (" = " + gen_expr(rng, 3) if rng.random() < 0.5 else "")
                          for _ in range(1 + rng.randrange(3)))
        return "%s %s;" % (rng.choice(["var", "const", "cvar", "string", "wave"]), decls)
    if choice == 3:
        return rng.choice([";", "break;", "continue;", "return;", "return %s;" % gen_expr(rng, 3)])
    if choice == 4:
        return "{ %s }" % " ".join(gen_statement(rng, depth + 1) for _ in range(rng.randrange(3)))
    if choice == 5:
        text = "if (%s) %s" % (gen_expr(rng, 3), gen_statement(rng, depth + 1))
        return text + (" else " + gen_statement(rng, depth + 1) if rng.random() < 0.5 else "")
    if choice == 6:
        return "while (%s) %s" % (gen_expr(rng, 3), gen_statement(rng, depth + 1))
    if choice == 7:
        return "do %s while (%s);" % (gen_statement(rng, depth + 1), gen_expr(rng, 3))
    if choice == 8:
        init = rng.choice(["", "i = 0", "cvar i = 0"])
        return "for (%s; %s; %s) %s" % (init, rng.choice(["", "i < 3"]), rng.choice(["", "i++"]),
                                        gen_statement(rng, depth + 1))
    if choice == 9:
        return "repeat (%s) %s" % (gen_expr(rng, 3), gen_statement(rng, depth + 1))
    if choice == 10:
        return "switch (v) { case %s: %s default: %s }" % (gen_expr(rng, 3), gen_statement(rng, depth + 1),
                                                           gen_statement(rng, depth + 1))
    if choice == 11:
        params = ", ".join("%s p%d" % (rng.choice(["var", "const", "cvar", "string", "wave"]), i)
                           for i in range(rng.randrange(3)))
        body = " ".join(gen_statement(rng, depth + 1) for _ in range(rng.randrange(3)))
        return "%s f(%s) { %s }" % (rng.choice(["void", "var", "const", "wave"]), params, body)
    if choice == 12:
        return "case %s: %s" % (gen_expr(rng, 3), gen_statement(rng, depth + 1))
    return "default: %s" % gen_statement(rng, depth + 1)


def tokens_of(text):
    """Split generated text at blanks, keeping strings whole."""
    out, word, quoted = [], "", False
    for ch in text:
        if ch == '"':
            quoted = not quoted
        if ch == " " and not quoted:
            if word:
                out.append(word)
            word = ""
        else:
            word += ch
    if word:
        out.append(word)
    return out


EXTRA_TOKENS = ["(", ")", "{", "}", "[", "]", ";", ",", "=", "+", "++", "?", ":", "else", "if", "var", "void",
                "x", "1", '"s"', "case", "default", "while", "do", "for", "return"]


def mutate(rng, text):
    tokens = tokens_of(text)
    for _ in range(rng.randrange(3)):
        if not tokens:
            break
        pos = rng.randrange(len(tokens))
        action = rng.randrange(3)
        if action == 0:
            del tokens[pos]
        elif action == 1:
            tokens.insert(pos, rng.choice(EXTRA_TOKENS))
        else:
            tokens[pos] = rng.choice(EXTRA_TOKENS)
    return " ".join(tokens)


def no_effect(expression):
    """Whether the statement evaluator would refuse this expression (a value or an element read)."""
    while isinstance(expression, lark.Tree) and expression.data == "paren":
        expression = expression.children[0]
    return isinstance(expression, lark.Tree) and expression.data in ("number", "string", "index")


def grammar_accepts(source):
    try:
        tree = GRAMMAR.parse(source)
    except lark.exceptions.LarkError:
        return False
    return not any(no_effect(s.children[0]) for s in tree.find_data("expr_stmt"))


@settings(max_examples=500, derandomize=True, deadline=None)
@given(st.randoms(use_true_random=False))
def test_programs_are_accepted_and_rejected_as_the_grammar_says(rng):
    program = " ".join(gen_statement(rng) for _ in range(1 + rng.randrange(3)))
    if rng.random() < 0.6:
        program = mutate(rng, program)
    ok, output = run_parser(program)
    assert ok == grammar_accepts(program), "%s\n%s" % (program, output)


@settings(max_examples=200, derandomize=True, deadline=None)
@given(st.randoms(use_true_random=False))
def test_printed_programs_parse_to_the_same_tree(rng):
    program = "\n".join(gen_statement(rng) for _ in range(1 + rng.randrange(4)))
    ok, dump = run_parser(program)
    if not ok:
        return
    ok_printed, printed = run_parser(program, "--source")
    assert ok_printed
    ok_again, again = run_parser(printed)
    assert ok_again and again == dump, printed
