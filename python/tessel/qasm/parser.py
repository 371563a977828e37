"""OpenQASM 2.0 text into statements: a hand-written parser of the language
that grammar.py describes, which reads large programs many times faster
than lark's LALR parser of that grammar does.

A gate call of the common kind (indexed qubits, parameters that are numbers
or pi multiplied and divided) is read by one regular expression match, its
values computed as the reader would compute them. Everything else is cut
into tokens by another regular expression as it goes and follows the grammar
token by token; expressions are read by operator precedence on explicit
stacks, so that no nesting, however deep, recurses.
Where a word is a keyword follows the grammar's states (lark's contextual
lexer): `measure` starts a statement at the top level, after an `if` and
after a statement in a gate body (where it is out of place), but names a
gate as the body's first statement, and after `h` it is a register's name
(which the reader refuses: the language reserves its keywords).

When the text breaks the grammar, lark's parser reads the statement that
broke it and the two before it (what lark expects next depends on them), with
the statements before those blanked out (lines and columns kept), and its
error is the one reported: syntax errors read as lark gives them and cost no
more than those three statements.

A statement is a tuple (kind, offset, ...) where offset is where its first
token starts; positions are offsets into the text until an error needs a
line and a column. Arguments are (name, offset, index text or None, index
offset); expressions are tuples too:

    ("num", offset, value)   ("pi", offset)   ("name", offset, name)
    ("neg", offset, operand)   ("bin", offset, op, left, right)
    ("call", offset, function, argument)

where an expression's offset is that of its first number, name or function.
"""

import math
import re

import lark

from .grammar import GRAMMAR


class QasmError(ValueError):
    """An OpenQASM program that cannot be read or run; says where."""

    def __init__(self, message, line=None, column=None, source=None):
        self.message, self.line, self.column, self.source = message, line, column, source
        where = [source] if source else []
        if line is not None:
            where += [f"line {line}", f"column {column}"]
        super().__init__(f"{', '.join(where)}: {message}" if where else message)


def line_and_column(text, offset):
    line_start = text.rfind("\n", 0, offset) + 1
    return text.count("\n", 0, line_start) + 1, offset - line_start + 1


# Token kinds: the group of _TOKEN that matched.
NAME, REAL, INT, PUNCT, UPPER, STRING, END, BAD = range(1, 9)

# Blanks and comments before a token. Each part can match in one way only,
# so a failed match never backtracks through them.
_SKIP = r"[ \t\f\r\n]*(?://[^\n]*[ \t\f\r\n]*)*"
_TOKEN = re.compile(_SKIP + "(?:" + "|".join((
    r"([a-z][A-Za-z0-9_]*)",
    r"((?:[0-9]+\.[0-9]*|\.[0-9]+)(?:[eE][-+]?[0-9]+)?|[0-9]+[eE][-+]?[0-9]+)",
    r"([0-9]+)",
    r"(->|==|[-+*/^()\[\]{},;])",
    r"(OPENQASM|U|CX)",
    r'("[^"\n]*")',
    r"(\Z)",
    r"([\s\S])",
)) + ")")

_TOKEN_AT = _TOKEN.match

# Most statements of a large program are gate calls on indexed qubits whose
# parameters, if any, are numbers and pi, multiplied and divided (pi/2,
# -0.25, 3*pi/4), with nothing but blanks between the tokens: one match reads
# such a call whole. A name or pi ends where the next character cannot
# continue it, so that no match cuts a token in two.
_SKIP_AT = re.compile(_SKIP).match
_BLANKS = r"[ \t\f\r\n]*"
_WORD = r"[a-z][A-Za-z0-9_]*(?![A-Za-z0-9_])"
_NUMBER = r"(?:[0-9]+\.[0-9]*|\.[0-9]+)(?:[eE][-+]?[0-9]+)?|[0-9]+(?:[eE][-+]?[0-9]+)?"
_FACTOR = r"(?:pi(?![A-Za-z0-9_])|" + _NUMBER + ")"
_INDEX = r"(?:\[" + _BLANKS + "([0-9]+)" + _BLANKS + r"\]" + _BLANKS + ")?"
# Groups: the gate's name, its parameters' text, the first two arguments'
# names and indices, the text of any further arguments.
_SIMPLE_CALL = re.compile(
    "(" + _WORD + "|U|CX)" + _BLANKS + r"(?:\(([-+*/.,0-9eEpi \t\f\r\n]*)\)" + _BLANKS + ")?"
    + "(" + _WORD + ")" + _BLANKS + _INDEX
    + "(?:," + _BLANKS + "(" + _WORD + ")" + _BLANKS + _INDEX
    + "((?:," + _BLANKS + _WORD + _BLANKS + _INDEX.replace("([0-9]+)", "[0-9]+") + ")*))?;").match
_MORE_ARGUMENTS = re.compile("," + _BLANKS + "(" + _WORD + ")" + _BLANKS + _INDEX).finditer
_SIMPLE_PARAM = re.compile(
    _BLANKS + "([-+]?)" + _BLANKS + "(" + _FACTOR + "(?:" + _BLANKS + "[*/]" + _BLANKS + _FACTOR + ")*)"
    + _BLANKS + r"\Z").match
_SIMPLE_FACTOR = re.compile("(pi)|(" + _NUMBER + ")|([*/])").finditer

FUNCTIONS = frozenset(("sin", "cos", "tan", "exp", "ln", "sqrt"))

# Binary operators: (precedence, whether the operator groups to the right).
# Unary minus binds between ^ and * /: -2^2 is -(2^2), -2*3 is (-2)*3.
_BINARY = {"+": (1, False), "-": (1, False), "*": (2, False), "/": (2, False), "^": (4, True)}
_NEGATE = 3
_OPEN = 0  # a parenthesis on the operator stack: nothing reduces past it


class _Reject(Exception):
    """The text breaks the grammar here; lark says how."""


class _Parser:
    def __init__(self, text):
        self.text = text
        self.end = 0
        self.header_end = None
        # Where the statement being read starts, and the two before it.
        self.starts = [None, None, None]
        self._values = {}  # the value nodes of simple parameter texts read so far
        self._names = {}  # one string for each gate name
        self.advance()

    def advance(self):
        match = _TOKEN_AT(self.text, self.end)
        kind = match.lastindex
        self.kind, self.value, self.at = kind, match.group(kind), match.start(kind)
        self.end = match.end()

    def expect(self, value):
        if self.kind != PUNCT or self.value != value:
            raise _Reject
        self.advance()

    def take(self, kind):
        if self.kind != kind:
            raise _Reject
        token = self.value, self.at
        self.advance()
        return token

    def program(self):
        if self.kind != UPPER or self.value != "OPENQASM":
            raise _Reject
        self.advance()
        if self.kind != REAL and self.kind != INT:
            raise _Reject
        version = self.value, self.at
        self.advance()
        if self.kind != PUNCT or self.value != ";":
            raise _Reject
        self.header_end = at = self.end
        text, statements, top, starts = self.text, [], self._TOP, self.starts
        while True:
            at = _SKIP_AT(text, at).end()
            match = _SIMPLE_CALL(text, at)
            if match is not None and match.group(1) not in top:
                call = self.simple_call(match)
                if call is not None:
                    starts[0], starts[1], starts[2] = starts[1], starts[2], at
                    statements.append(call)
                    at = match.end()
                    continue
            self.end = at
            self.advance()
            if self.kind == END:
                return version, statements
            starts[0], starts[1], starts[2] = starts[1], starts[2], at
            if self.kind == NAME and self.value in top:
                statements.append(top[self.value](self))
            elif self.kind == NAME or self.kind == UPPER and self.value != "OPENQASM":
                statements.append(self.gate_call())
            else:
                raise _Reject
            at = self.at

    def simple_call(self, match):
        """The gate call that _SIMPLE_CALL matched, or None if its parameters
        are not numbers and pi multiplied and divided to a finite value."""
        name, params, first, first_index, second, second_index, more = match.groups()
        spans = match.regs
        values = ()
        if params is not None:
            # The values are finite numbers, about which the reader reports
            # nothing: calls with the same text share their nodes, offsets and all.
            values = self._values.get(params)
            if values is None:
                values = _simple_values(params)
                if values is None:
                    return None
                values = tuple(("num", spans[2][0], value) for value in values)
                if len(self._values) < 4096:
                    self._values[params] = values
        arguments = (first, spans[3][0], first_index, spans[4][0]),
        if second is not None:
            arguments += (second, spans[5][0], second_index, spans[6][0]),
            if more:
                arguments += tuple((argument.group(1), argument.start(1), argument.group(2), argument.start(2))
                                   for argument in _MORE_ARGUMENTS(self.text, spans[7][0], spans[7][1]))
        names = self._names
        return "call", spans[1][0], names.setdefault(name, name), values, arguments

    # Statements.

    def include(self):
        at = self.at
        self.advance()
        name, _ = self.take(STRING)
        self.expect(";")
        return "include", at, name[1:-1]

    def register(self):
        kind, at = self.value, self.at
        self.advance()
        name, name_at = self.take(NAME)
        self.expect("[")
        size, size_at = self.take(INT)
        self.expect("]")
        self.expect(";")
        return kind, at, name, name_at, size, size_at

    def gate_def(self):
        at = self.at
        self.advance()
        name, name_at = self.take(NAME)
        params, qubits = self.gate_head()
        self.expect("{")
        body = []
        while self.kind != PUNCT or self.value != "}":
            if self.kind == NAME and self.value == "barrier":
                body.append(self.barrier())
            elif self.kind == NAME and body and self.value in self._TOP:
                # After a statement the grammar's states (those of the
                # statements outside gates, merged) read every statement
                # keyword as one; only barrier may follow in a body.
                raise _Reject
            elif self.kind == NAME or self.kind == UPPER and self.value != "OPENQASM":
                match = _SIMPLE_CALL(self.text, self.at)
                call = self.simple_call(match) if match is not None else None
                if call is None:
                    body.append(self.gate_call())
                else:
                    body.append(call)
                    self.end = match.end()
                    self.advance()
            else:
                raise _Reject
        self.advance()
        return "gate_def", at, name, name_at, params, qubits, body

    def gate_head(self):
        """A gate's (parameter names) and qubit names, each a list of (name, offset)."""
        params = []
        if self.kind == PUNCT and self.value == "(":
            self.advance()
            if self.kind != PUNCT or self.value != ")":
                params = self.names()
            self.expect(")")
        return params, self.names()

    def names(self):
        names = [self.take(NAME)]
        while self.kind == PUNCT and self.value == ",":
            self.advance()
            names.append(self.take(NAME))
        return names

    def opaque(self):
        at = self.at
        self.advance()
        name, name_at = self.take(NAME)
        self.gate_head()
        self.expect(";")
        return "opaque", at, name, name_at

    def barrier(self):
        at = self.at
        self.advance()
        arguments = self.arguments()
        self.expect(";")
        return "barrier", at, arguments

    def conditional(self):
        at = self.at
        self.advance()
        self.expect("(")
        name, name_at = self.take(NAME)
        self.expect("==")
        value, value_at = self.take(INT)
        self.expect(")")
        if self.kind == NAME and self.value == "measure":
            operation = self.measure()
        elif self.kind == NAME and self.value == "reset":
            operation = self.reset()
        elif self.kind == NAME or self.kind == UPPER and self.value != "OPENQASM":
            operation = self.gate_call()
        else:
            raise _Reject
        return "if", at, name, name_at, value, value_at, operation

    def measure(self):
        at = self.at
        self.advance()
        source = self.argument()
        self.expect("->")
        target = self.argument()
        self.expect(";")
        return "measure", at, source, target

    def reset(self):
        at = self.at
        self.advance()
        argument = self.argument()
        self.expect(";")
        return "reset", at, argument

    def gate_call(self):
        name, at = self.value, self.at
        self.advance()
        params = []
        if self.kind == PUNCT and self.value == "(":
            self.advance()
            if self.kind != PUNCT or self.value != ")":
                params.append(self.expression())
                while self.kind == PUNCT and self.value == ",":
                    self.advance()
                    params.append(self.expression())
            self.expect(")")
        arguments = self.arguments()
        self.expect(";")
        return "call", at, name, params, arguments

    def arguments(self):
        arguments = [self.argument()]
        while self.kind == PUNCT and self.value == ",":
            self.advance()
            arguments.append(self.argument())
        return arguments

    def argument(self):
        if self.kind != NAME:
            raise _Reject
        name, at = self.value, self.at
        self.advance()
        if self.kind != PUNCT or self.value != "[":
            return name, at, None, None
        self.advance()
        index, index_at = self.take(INT)
        self.expect("]")
        return name, at, index, index_at

    _TOP = {"include": include, "qreg": register, "creg": register, "gate": gate_def, "opaque": opaque,
            "barrier": barrier, "if": conditional, "measure": measure, "reset": reset}

    # Expressions.

    def expression(self):
        operands = []
        operators = []  # (precedence, right-grouping, op) or (_OPEN, function, offset)
        open_parentheses = 0
        while True:
            # An operand: signs, parentheses and function names, then a number or a name.
            while True:
                kind, value = self.kind, self.value
                if kind == PUNCT and (value == "-" or value == "+" or value == "("):
                    if value == "-":
                        operators.append((_NEGATE, True, "neg"))
                    elif value == "(":
                        operators.append((_OPEN, None, None))
                        open_parentheses += 1
                elif kind == NAME and value in FUNCTIONS:
                    function, at = value, self.at
                    self.advance()
                    if self.kind != PUNCT or self.value != "(":
                        raise _Reject
                    operators.append((_OPEN, function, at))
                    open_parentheses += 1
                else:
                    break
                self.advance()
            if kind == REAL or kind == INT:
                operands.append(("num", self.at, float(value)))
            elif kind == NAME:
                operands.append(("pi", self.at) if value == "pi" else ("name", self.at, value))
            else:
                raise _Reject
            self.advance()
            # An operator, or closing parentheses, or the end of the expression.
            while True:
                kind, value = self.kind, self.value
                if kind == PUNCT and value in _BINARY:
                    precedence, right = _BINARY[value]
                    _reduce(operands, operators, precedence + right)
                    operators.append((precedence, right, value))
                    self.advance()
                    break
                if kind == PUNCT and value == ")" and open_parentheses:
                    _reduce(operands, operators, 1)
                    _, function, at = operators.pop()
                    open_parentheses -= 1
                    if function is not None:
                        operands.append(("call", at, function, operands.pop()))
                    self.advance()
                    continue
                _reduce(operands, operators, 1)
                if operators:
                    raise _Reject
                return operands[0]


def _simple_values(params):
    """The values of a simple call's parameters, as the reader would compute
    them, or None where one is not a number or pi multiplied and divided, or
    its value is not a finite number. () holds no parameters."""
    if not params.strip(" \t\f\r\n"):
        return ()
    values = []
    for text in params.split(","):
        try:
            value = float(text)  # exactly the grammar's numbers, signed, given the characters matched
        except ValueError:
            value = _simple_product(text)
            if value is None:
                return None
        if not math.isfinite(value):
            return None
        values.append(value)
    return tuple(values)


def _simple_product(text):
    """The value of [sign] factor ([*/] factor)..., from left to right with
    the sign on the first factor, as the expression tree computes it."""
    param = _SIMPLE_PARAM(text)
    if param is None:
        return None
    value = op = None
    for factor in _SIMPLE_FACTOR(text, param.start(2), param.end(2)):
        kind = factor.lastindex
        if kind == 3:
            op = factor.group(3)
            continue
        operand = math.pi if kind == 1 else float(factor.group(2))
        if value is None:
            value = -operand if param.group(1) == "-" else operand
        elif op == "*":
            value = value * operand
        elif operand == 0:
            return None  # the reader says where it divides by zero
        else:
            value = value / operand
    return value


def _reduce(operands, operators, least):
    """Applies the stacked operators of at least the given precedence."""
    while operators and operators[-1][0] >= least:
        _, _, op = operators.pop()
        if op == "neg":
            operand = operands.pop()
            operands.append(("neg", operand[1], operand))
        else:
            right = operands.pop()
            left = operands.pop()
            operands.append(("bin", left[1], op, left, right))


def parse(text):
    """(version token, statements) of a program; a QasmError for a syntax error."""
    parser = _Parser(text)
    try:
        return parser.program()
    except _Reject:
        error = _syntax_error(text, parser.header_end, parser.starts[0])
    raise error


# Syntax errors, as lark's parser of the grammar reports them.

_lark_parser = None


def _lark():
    global _lark_parser
    if _lark_parser is None:
        _lark_parser = lark.Lark(GRAMMAR, parser="lalr")
    return _lark_parser


def _syntax_error(text, header_end, start):
    """The error of lark's parser, given the text after the header from start on."""
    if start is not None:
        # The header, then as many line ends and blanks as the statements
        # before start took, then the text from start on.
        newlines = text.count("\n", header_end, start)
        if newlines:
            blanks = "\n" * newlines + " " * (start - text.rfind("\n", 0, start) - 1)
        else:
            blanks = " " * (start - header_end)
        text = text[:header_end] + blanks + text[start:]
    try:
        _lark().parse(text)
    except lark.exceptions.UnexpectedInput as error:
        return _describe(error, text)
    # Only a fault of this parser gets here: the grammar reads the statement.
    line, column = line_and_column(text, start or 0)
    return QasmError("this statement cannot be read", line, column)


def _describe(error, text):
    version = _declared_version(text)
    if version is not None and version.value not in ("2", "2.0"):
        return QasmError(f"this is OpenQASM {version.value}; only OpenQASM 2.0 is read", version.line, version.column)
    if isinstance(error, lark.exceptions.UnexpectedCharacters):
        return QasmError(f"unexpected character {text[error.pos_in_stream]!r}", error.line, error.column)
    token = getattr(error, "token", None)
    if token is None or token.type == "$END":
        return QasmError("unexpected end of the program", getattr(error, "line", None), getattr(error, "column", None))
    expected = sorted(_terminal_text(name) for name in getattr(error, "expected", ()) if name != "$END")
    hint = f"; expected {', '.join(expected[:8])}" if expected else ""
    return QasmError(f"unexpected {str(token)!r}{hint}", token.line, token.column)


def _terminal_text(name):
    kinds = {"ID": "a name", "INT": "an integer", "REAL": "a real number", "STRING": "a file name in quotes"}
    if name in kinds:
        return kinds[name]
    try:
        return repr(_lark().get_terminal(name).pattern.value)
    except KeyError:
        return name


def _declared_version(text):
    """The version token of the program's header, read with the grammar's own lexer."""
    try:
        tokens = _lark().lex(text)
        first, second = next(tokens), next(tokens)
    except Exception:  # noqa: BLE001 - any lexing trouble: no version to report
        return None
    return second if first.value == "OPENQASM" else None
