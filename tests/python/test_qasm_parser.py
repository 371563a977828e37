"""Reading OpenQASM text: the hand-written parser accepts what the grammar
accepts, reports syntax errors as lark's parser of the whole text does, reads
expressions as Python reads the same arithmetic, and takes deep nesting."""

import math
import random
import re
from pathlib import Path

import lark
import pytest

from tessel import QasmError, from_qasm
from tessel.qasm.grammar import GRAMMAR
from tessel.qasm.parser import _describe

HEAD = 'OPENQASM 2.0;\ninclude "qelib1.inc";\n'
SAMPLES = sorted(Path(__file__).with_name("qasm").glob("*.qasm"))


def gates(circuit):
    g = circuit.to_graph()
    return [(v["name"], v["qubits"], v["params"]) for v in g.vs if v["type"] in (0, 1)]


def lark_error(text):
    """What lark's parser of the whole text reports, or None if it reads it."""
    parser = lark.Lark(GRAMMAR, parser="lalr") if not hasattr(lark_error, "parser") else lark_error.parser
    lark_error.parser = parser
    try:
        parser.parse(text)
    except lark.exceptions.UnexpectedInput as error:
        return str(_describe(error, text))
    return None


def mutants(count, seed):
    """Programs made from the samples by deleting, inserting, replacing and swapping tokens."""
    rng = random.Random(seed)
    tokens = re.compile(r'//[^\n]*|"[^"\n]*"|[A-Za-z_][A-Za-z0-9_]*|[0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?|->|==|\S|\s+')
    vocabulary = ["pi", "sin", "(", ")", "-", "*", "^", "[", "]", "{", "}", ",", ";", "->", "==", "2.5", "1e3", ".5",
                  "q", "a", "U", "CX", "measure", "reset", "barrier", "if", "gate", "qreg", "creg", "include",
                  "OPENQASM", " ", "\n", "// c\n", "$", "0", "h"]
    bases = [tokens.findall(path.read_text()) for path in SAMPLES]
    for _ in range(count):
        program = list(rng.choice(bases))
        for _ in range(rng.randint(1, 3)):
            i, choice = rng.randrange(len(program)), rng.random()
            if choice < 0.3:
                del program[i]
            elif choice < 0.6:
                program.insert(i, rng.choice(vocabulary))
            elif choice < 0.8:
                program[i] = rng.choice(vocabulary)
            else:
                j = rng.randrange(len(program))
                program[i], program[j] = program[j], program[i]
        yield "".join(program)


def test_syntax_is_the_grammars_and_errors_are_lark_s_own():
    syntax_errors = 0
    for text in [path.read_text() for path in SAMPLES] + list(mutants(300, seed=5)):
        expected = lark_error(text)
        try:
            from_qasm(text)
            got = None
        except QasmError as error:
            got = str(error) if error.message.startswith(("unexpected", "this is OpenQASM")) else None
        assert got == expected, text
        syntax_errors += expected is not None
    assert syntax_errors > 150  # the mutants do break the grammar


@pytest.mark.parametrize("program,expected", [
    # A keyword starts a statement where the grammar's states expect one;
    # elsewhere the word is a name.
    ("gate g a { measure a; }\nqreg q[1];", "unknown gate measure"),
    ("gate g a { h a; measure a; }", "unexpected 'measure'"),
    ("gate g a { h a; barrier a; }\nqreg q[1];\ng q[0];", [("g", [0], None)]),
    ("qreg q[1]; creg c[1];\nif(c==0) barrier q;", "unknown gate barrier"),
    ("qreg q[1];\nh measure[0];", "register measure is not declared"),
    # Tokens end where the grammar's patterns end, blanks or not.
    ("qreg q[2];CX q[0],q[1];U(0,0,1)q[1];", [("CNOT", [0, 1], None), ("P", [1], [1.0])]),
    ("qreg q[1];\nhq[0];", "unexpected '\\['"),
    ("qreg q[1];\nrx(1.5.3) q[0];", "unexpected '.3'"),
    ("qreg q[1];\nrx(2e) q[0];", "unexpected 'e'"),
    ("qreg q[1];\nrx(pie) q[0];", "unknown parameter pie"),
    ("qreg q[1];\nrx(2pi) q[0];", "unexpected 'pi'"),
    ("qreg q[1];\nrx(1,) q[0];", "unexpected '\\)'"),
    ("qreg q[1];\nh() q[0];", [("H", [0], None)]),
    # Comments and line ends may stand between any two tokens.
    ("qreg q // the register\n[1];\nrx( // a\n -pi // b\n / 2) q\n[0]\n;", [("Rx", [0], [-math.pi / 2])]),
    ("qreg q[1];\nrx(1//2\n) q[0];", [("Rx", [0], [1.0])]),
    ("qreg q[3];\nu3(-pi/2, 3*pi/4, +.5) q[0]; ccx q[2],q[0] ,q [1];",
     [("P", [0], [0.5]), ("Ry", [0], [-math.pi / 2]), ("P", [0], [3 * math.pi / 4]), ("CCX", [2, 0, 1], None)]),
    ("qreg q[1];\nrx(1e308 * 10) q[0];", "line 4, column 4: the expression is not a finite number"),
    ("qreg q[1];\nrx(-1e999) q[0];", "line 4, column 5: the expression is not a finite number"),
    ("qreg q[1];\nrx(2 * pi / 0) q[0];", "line 4, column 4: the expression cannot be evaluated"),
])
def test_tokens_and_keywords_follow_the_grammar(program, expected):
    if isinstance(expected, str):
        with pytest.raises(QasmError, match=expected):
            from_qasm(HEAD + program)
    else:
        assert gates(from_qasm(HEAD + program)) == expected


def random_expression(rng, depth=0):
    """An OpenQASM expression and the same in Python, whose numbers are all floats."""
    if depth > 4 or rng.random() < 0.3:
        number = rng.choice(["1", "2.5", ".5", "3.", "3e-2", "2E1", "pi", "7"])
        return number, number + ".0" if number.isdigit() else number
    choice = rng.random()
    if choice < 0.35:
        qasm, python = random_expression(rng, depth + 1)
        if choice < 0.15:
            sign = rng.choice(["-", "+", "- -"])
            return sign + qasm, sign + python
        if choice < 0.25:
            return f"({qasm})", f"({python})"
        function = rng.choice(["sin", "cos", "tan", "exp", "sqrt", "ln"])
        return f"{function}({qasm})", f"{function}({python})"
    (left, left_python), (right, right_python) = random_expression(rng, depth + 1), random_expression(rng, depth + 1)
    blank, op = rng.choice(["", " ", "\n"]), rng.choice("+-*/^")
    return left + blank + op + blank + right, f"{left_python} {op.replace('^', '**')} {right_python}"


def test_expressions_read_as_python_reads_them():
    # Python's precedences are OpenQASM's: ^ is Python's **, right-grouping
    # and binding tighter than unary minus, which binds tighter than * and /.
    rng = random.Random(11)
    names = {"pi": math.pi, "ln": math.log, **{f: getattr(math, f) for f in ("sin", "cos", "tan", "exp", "sqrt")}}
    checked = 0
    for _ in range(400):
        text, python = random_expression(rng)
        try:
            value = eval(python, names)  # noqa: S307
        except (ArithmeticError, ValueError):
            value = None
        if not isinstance(value, float) or not math.isfinite(value):
            with pytest.raises(QasmError, match="cannot be evaluated|not a finite number"):
                from_qasm(HEAD + f"qreg q[1];\nrz({text}) q[0];")
            continue
        assert gates(from_qasm(HEAD + f"qreg q[1];\nrz({text}) q[0];")) == [("Rz", [0], [value])], text
        checked += 1
    assert checked > 200


def test_deep_nesting_is_read_without_recursion():
    # Parentheses add no depth; signs and operators do, and past 100 levels
    # the expression is refused, where it starts.
    assert gates(from_qasm(HEAD + "qreg q[1];\nrz(" + "(" * 20000 + "0.5" + ")" * 20000 + ") q[0];")) == [
        ("Rz", [0], [0.5])]
    with pytest.raises(QasmError, match="line 4, column 20004: the expression is nested more than 100"):
        from_qasm(HEAD + "qreg q[1];\nrz(" + "-" * 20000 + "0.5) q[0];")
