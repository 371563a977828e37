"""OpenQASM 2.0 into a Circuit: `from_qasm(text)` and `load_qasm(path)`.

    c = tessel.load_qasm("ghz.qasm")
    result = c.run(BasicSimulator())

The file's quantum registers become the circuit's qubits in declaration order
(q[0] of the first register is qubit 0), and its classical registers the
classical bits, likewise. qelib1.inc is built in; the file's own `gate`
definitions become Definitions, which run as sub-circuits. What the backends
cannot run (a reset of a qubit already used, opaque gates, a gate on a
measured qubit, a conditional measurement) is refused with the line and
column, as is every syntax error. A reset of a qubit that nothing has acted
on yet changes nothing and is accepted.
"""

import math
from dataclasses import dataclass

import lark

from . import expressions as ex
from .circuit import Circuit, Definition
from .params import expression_param
from .qasm_grammar import GRAMMAR
from .qasm_library import BUILT_IN, NATIVE_BY_QASM_NAME, NATIVE_DEFINITIONS, QELIB1, KnownGate


class QasmError(ValueError):
    """An OpenQASM program that cannot be read or run; says where."""

    def __init__(self, message, line=None, column=None, source=None):
        self.message, self.line, self.column, self.source = message, line, column, source
        where = [source] if source else []
        if line is not None:
            where += [f"line {line}", f"column {column}"]
        super().__init__(f"{', '.join(where)}: {message}" if where else message)


def from_qasm(text):
    """The Circuit of an OpenQASM 2.0 program given as text."""
    if not isinstance(text, str):
        raise TypeError(f"from_qasm needs the program as a str, not {type(text).__name__}")
    return _Reader(text).read()


def load_qasm(path):
    """The Circuit of the OpenQASM 2.0 file at path. Errors name the file."""
    with open(path, encoding="utf-8-sig") as file:
        text = file.read()
    try:
        return _Reader(text).read()
    except QasmError as error:
        raise QasmError(error.message, error.line, error.column, str(path)) from None


_parser = None


def _parse(text):
    global _parser
    if _parser is None:
        _parser = lark.Lark(GRAMMAR, parser="lalr")
    try:
        return _parser.parse(text)
    except lark.exceptions.UnexpectedInput as error:
        raise _syntax_error(error, text) from None


def _syntax_error(error, text):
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
        return repr(_parser.get_terminal(name).pattern.value)
    except KeyError:
        return name


def _declared_version(text):
    """The version token of the program's header, read with the grammar's own lexer."""
    try:
        tokens = _parser.lex(text)
        first, second = next(tokens), next(tokens)
    except Exception:  # noqa: BLE001 - any lexing trouble: no version to report
        return None
    return second if first.value == "OPENQASM" else None


def _at(node):
    """(line, column) of a token, or of the first token of a tree."""
    stack = [node]
    while stack:
        node = stack.pop()
        if isinstance(node, lark.Token):
            return node.line, node.column
        if isinstance(node, lark.Tree):
            stack.extend(reversed(node.children))
    return None, None


def _fail(node, message):
    raise QasmError(message, *_at(node))


# More bits than any backend could use; a larger declaration is refused
# before the circuit is built.
MAX_BITS = 1 << 16


def _integer(token):
    """The value of an integer token; absurdly long ones count as just too large."""
    return int(token) if len(token) <= 12 else 10 ** 12


@dataclass
class _Register:
    name: str
    offset: int
    size: int
    quantum: bool


class _Reader:
    def __init__(self, text):
        self.tree = _parse(text)
        self.registers = {}
        self.declared = set()
        self.gates = dict(BUILT_IN)
        self.defined = set()  # the gates the file defines
        self.qelib1 = False
        self.measured = {}  # qubit: line of its measurement
        self.used = set()  # qubits that a gate or measurement acted on
        self.circuit = None

    def read(self):
        statements = self.tree.children[1:]
        self._check_version(self.tree.children[0])
        self._declare_registers(statements)
        for statement in statements:
            handler = getattr(self, "_" + statement.data)
            try:
                handler(statement)
            except QasmError:
                raise
            except (ValueError, TypeError, IndexError) as error:  # the builder refused it
                _fail(statement, str(error))
        return self.circuit

    def _check_version(self, header):
        version = header.children[0]
        if version.value not in ("2", "2.0"):
            _fail(version, f"this is OpenQASM {version.value}; only OpenQASM 2.0 is read")

    # Registers: one qubit register and one classical register, each in
    # declaration order, so that outcome keys follow the file's qubits.

    def _declare_registers(self, statements):
        counts = {True: 0, False: 0}
        for statement in statements:
            if statement.data not in ("qreg", "creg"):
                continue
            name, size = statement.children
            if name.value in self.registers:
                _fail(name, f"register {name.value} is declared twice")
            quantum = statement.data == "qreg"
            self.registers[name.value] = _Register(name.value, counts[quantum], _integer(size), quantum)
            counts[quantum] += _integer(size)
            if counts[quantum] > MAX_BITS:
                _fail(size, f"the program declares more than {MAX_BITS} {'qubits' if quantum else 'classical bits'}")
        self.circuit = Circuit(qubits=counts[True], clbits=counts[False])

    def _qreg(self, statement):
        self.declared.add(statement.children[0].value)

    _creg = _qreg

    def _register(self, token, quantum):
        register = self.registers.get(token.value)
        if register is None or token.value not in self.declared:
            _fail(token, f"register {token.value} is not declared")
        if register.quantum != quantum:
            kind = "quantum" if quantum else "classical"
            _fail(token, f"{token.value} is not a {kind} register")
        return register

    def _bits(self, argument, quantum):
        """The ids an argument names: one (reg[i]) or the whole register, as a list."""
        name, *index = argument.children
        register = self._register(name, quantum)
        if not index:
            return list(range(register.offset, register.offset + register.size))
        i = _integer(index[0])
        if i >= register.size:
            _fail(index[0], f"{name.value}[{i}] is out of range: {name.value} has {register.size}")
        return register.offset + i

    def _bit_name(self, bit, quantum):
        for register in self.registers.values():
            if register.quantum == quantum and register.offset <= bit < register.offset + register.size:
                return f"{register.name}[{bit - register.offset}]"
        return str(bit)

    # Statements.

    def _include(self, statement):
        name = statement.children[1].value[1:-1]
        if name != "qelib1.inc":
            _fail(statement, f"cannot include {name!r}: only qelib1.inc is known (it is built in)")
        if not self.qelib1:
            self.qelib1 = True
            self.gates.update(QELIB1)

    def _opaque(self, statement):
        _fail(statement, f"opaque gate {statement.children[1].value} has no body, so it cannot run")

    def _reset(self, statement, condition=None):
        # Qubits start in |0>: a reset before anything acts on them changes nothing.
        qubits = self._bits(statement.children[1], True)
        for q in qubits if isinstance(qubits, list) else [qubits]:
            if q in self.used:
                _fail(statement, f"reset of {self._bit_name(q, True)} after it was used is not supported: "
                                 "the backends cannot reset a qubit")

    def _barrier(self, statement):
        for argument in statement.children[1].children:
            self._bits(argument, quantum=True)  # checked, and otherwise no effect

    def _measure(self, statement, condition=None):
        _, source, target = statement.children
        if condition is not None:
            _fail(statement, "a measurement cannot be conditional")
        qubits, clbits = self._bits(source, True), self._bits(target, False)
        if isinstance(qubits, list) != isinstance(clbits, list) or (
                isinstance(qubits, list) and len(qubits) != len(clbits)):
            _fail(statement, "measure needs a qubit and a bit, or two registers of one size")
        qubits, clbits = (qubits, clbits) if isinstance(qubits, list) else ([qubits], [clbits])
        line, _ = _at(statement)
        for q in qubits:
            self._check_unmeasured(statement, q)
            self.measured[q] = line
        self.used.update(qubits)
        if qubits:
            self.circuit.measure(qubits, clbits)

    def _check_unmeasured(self, node, qubit):
        if qubit in self.measured:
            _fail(node, f"{self._bit_name(qubit, True)} was measured on line {self.measured[qubit]}; "
                        "nothing can act on a measured qubit")

    def _conditional(self, statement):
        _, name, value, operation = statement.children
        register = self._register(name, quantum=False)
        if register.size == 0:
            _fail(name, f"{name.value} has no bits to compare")
        constant = _integer(value)
        if constant >= 2 ** 31:
            _fail(value, f"{constant} is too large a value to compare with")
        # c[0] is the least significant bit; a condition's bits go most significant first.
        bits = list(range(register.offset + register.size - 1, register.offset - 1, -1))
        getattr(self, "_" + operation.data)(operation, condition=(bits, "==", constant))

    def _gate_call(self, statement, condition=None):
        name, params, arguments = self._call_parts(statement)
        known = self._gate(name)
        values = [self._constant(e) for e in self._check_arity(statement, name, known, params, arguments)]
        operands = [self._bits(a, True) for a in arguments.children]
        sizes = {len(o) for o in operands if isinstance(o, list)}
        if len(sizes) > 1:
            _fail(arguments, f"the registers given to {name.value} differ in size")
        for k in range(sizes.pop() if sizes else 1):
            qubits = [o[k] if isinstance(o, list) else o for o in operands]
            twice = [q for i, q in enumerate(qubits) if q in qubits[:i]]
            if twice:
                _fail(arguments, f"{name.value} is given {self._bit_name(twice[0], True)} twice")
            for q in qubits:
                self._check_unmeasured(statement, q)
            self.used.update(qubits)
            known.apply(self.circuit, qubits, values, condition)

    # Gates.

    @staticmethod
    def _call_parts(statement):
        name, *rest = statement.children
        params = rest[0] if len(rest) == 2 else None
        expressions = params.children[0].children if params is not None and params.children[0] is not None else []
        return name.children[0], expressions, rest[-1]

    def _gate(self, name):
        known = self.gates.get(name.value)
        if known is None:
            hint = " (qelib1.inc is not included)" if not self.qelib1 and name.value in QELIB1 else ""
            _fail(name, f"unknown gate {name.value}{hint}")
        return known

    @staticmethod
    def _check_arity(statement, name, known, params, arguments):
        if len(params) != known.params:
            _fail(statement, f"{name.value} takes {known.params} parameters, not {len(params)}")
        if len(arguments.children) != known.qubits:
            _fail(statement, f"{name.value} acts on {known.qubits} qubits, not {len(arguments.children)}")
        return params

    def _constant(self, node):
        return self._number(node, _expression(node, {}))

    @staticmethod
    def _number(node, expression):
        try:
            value = ex.evaluate(expression)
        except (ArithmeticError, ValueError) as error:
            _fail(node, f"the expression cannot be evaluated: {error}")
        if not math.isfinite(value):
            _fail(node, "the expression is not a finite number")
        return float(value)

    def _gate_def(self, statement):
        _, name, *rest = statement.children
        formal = rest[0] if len(rest) > 1 and getattr(rest[0], "data", None) == "formal_params" else None
        params = [t.value for t in formal.children[0].children] if formal is not None and formal.children[0] else []
        qubits_list = rest[1] if formal is not None else rest[0]
        qubits = [t.value for t in qubits_list.children]
        body = rest[2:] if formal is not None else rest[1:]
        # A file may give a qelib1 gate a body of its own (files written by
        # other tools do): from here on the name means that body.
        if name.value in self.defined:
            _fail(name, f"gate {name.value} is defined twice")
        self.defined.add(name.value)
        for names, what in ((params, "parameter"), (qubits, "qubit"), (params + qubits, "name")):
            if len(set(names)) != len(names):
                _fail(statement, f"gate {name.value} names a {what} twice")

        native = self._native(name.value, params, qubits, body)
        if native is not None:
            self.gates[name.value] = native
            return
        definition = Definition(name.value, qubits=len(qubits), params=len(params))
        definition._argument_names = (params, qubits)
        positions = {q: k for k, q in enumerate(qubits)}
        indices = {p: k for k, p in enumerate(params)}
        for inner in body:
            if inner.data == "barrier":
                for argument in inner.children[1].children:
                    self._position(argument, positions)
                continue
            gate, expressions, arguments = self._call_parts(inner)
            known = self._gate(gate)
            self._check_arity(inner, gate, known, expressions, arguments)
            operands = [self._position(a, positions) for a in arguments.children]
            if len(set(operands)) != len(operands):
                _fail(arguments, f"{gate.value} is given one qubit more than once")
            values = [self._body_value(e, indices) for e in expressions]
            try:
                known.apply(definition, operands, values, None)
            except (ValueError, TypeError, IndexError) as error:
                _fail(inner, str(error))
        self.gates[name.value] = KnownGate(len(params), len(qubits),
                                           lambda b, q, p, condition: b.call(definition, q, p, condition))

    @staticmethod
    def _position(argument, positions):
        name, *index = argument.children
        if index:
            _fail(argument, "inside a gate, operands are the gate's qubit names, without an index")
        if name.value not in positions:
            _fail(name, f"{name.value} is not a qubit of this gate")
        return positions[name.value]

    def _body_value(self, node, indices):
        expression = _expression(node, indices)
        if not ex.references(expression):
            return self._number(node, expression)
        return expression_param(expression)

    def _native(self, name, params, qubits, body):
        """The table gate that this definition is the writer's definition of, if it is."""
        if name not in NATIVE_BY_QASM_NAME or not self.qelib1 or params:
            return None
        native, known = NATIVE_BY_QASM_NAME[name]
        shape = _shape(qubits, body)
        if shape != _canonical_shape(native):
            return None
        # Its gates must still be qelib1's, not bodies the file gave those names.
        return known if all(self.gates.get(gate) is QELIB1[gate] for gate, _, _ in shape[1:]) else None


def _shape(qubits, body):
    """A gate body as comparable data: gate names, expressions and operand positions."""
    positions = {q: k for k, q in enumerate(qubits)}
    shape = [len(qubits)]
    for inner in body:
        if inner.data != "gate_call":
            return None
        name, expressions, arguments = _Reader._call_parts(inner)
        try:
            operands = [positions[a.children[0].value] for a in arguments.children if len(a.children) == 1]
            values = [_expression(e, {}) for e in expressions]
        except (KeyError, QasmError):
            return None
        if len(operands) != len(arguments.children):
            return None
        shape.append((name.value, values, operands))
    return shape


_canonical = {}


def _canonical_shape(native):
    if native not in _canonical:
        _, text = NATIVE_DEFINITIONS[native]
        definition = _parse("OPENQASM 2.0;\n" + text).children[1]
        _, _, qubits, *body = definition.children
        _canonical[native] = _shape([t.value for t in qubits.children], body)
    return _canonical[native]


_BINARY = {"add": "+", "sub": "-", "mul": "*", "div": "/", "pow": "^"}

# Deeper expressions are refused: they are evaluated by recursion, here and in every run.
MAX_DEPTH = 100


def _expression(node, names, depth=0):
    """The expression tree of a parsed expression; `names` maps parameter names to indices."""
    if depth > MAX_DEPTH:
        _fail(node, f"the expression is nested more than {MAX_DEPTH} levels deep")
    kind = node.data
    if kind == "number":
        return ex.Const(float(node.children[0]))
    if kind == "pi":
        return ex.Pi()
    if kind == "name":
        token = node.children[0]
        if token.value not in names:
            _fail(token, f"unknown parameter {token.value}")
        return ex.Ref(names[token.value])
    if kind == "neg":
        operand = _expression(node.children[0], names, depth + 1)
        # -2.5 is the number -2.5, as the writer means it.
        return ex.Const(-operand.value) if isinstance(operand, ex.Const) else ex.Neg(operand)
    if kind in _BINARY:
        left, right = (_expression(child, names, depth + 1) for child in node.children)
        return ex.Binary(_BINARY[kind], left, right)
    if kind == "call":
        function, argument = node.children
        return ex.Call(function.children[0].value, _expression(argument, names, depth + 1))
    raise AssertionError(kind)
