"""OpenQASM 2.0 into a Circuit: `from_qasm(text)` and `load_qasm(path)`.

    c = tessel.load_qasm("ghz.qasm")
    result = c.run(BasicSimulator())

The file's quantum registers become the circuit's qubits in declaration order
(q[0] of the first register is qubit 0), and its classical registers the
classical bits, likewise. qelib1.inc is built in; the file's own `gate`
definitions become Definitions, which run as sub-circuits. What the backends
cannot run (a reset of a qubit already used, opaque gates, a gate on a
measured qubit, a conditional measurement) is refused with the line and
column, as is every syntax error and a reserved word (pi, a keyword, a
function) used as a name. A reset of a qubit that nothing has acted on yet
changes nothing and is accepted. A program larger than max_size (64 MiB
unless a caller allows more) and a path that is not a regular file are
refused before anything is read.
"""

import gc
import math
import os
import stat
from dataclasses import dataclass

from .. import expressions as ex
from ..circuit import Circuit, Definition
from ..params import expression_param
from .library import BUILT_IN, KEYWORDS, NATIVE_BY_QASM_NAME, NATIVE_DEFINITIONS, QELIB1, KnownGate
from .parser import QasmError, line_and_column, parse

__all__ = ["MAX_SIZE", "QasmError", "from_qasm", "load_qasm"]

# The largest program read unless a caller allows more (max_size=): far
# beyond real programs, and it keeps a runaway input from filling memory.
MAX_SIZE = 64 << 20


def from_qasm(text, max_size=MAX_SIZE):
    """The Circuit of an OpenQASM 2.0 program given as text of at most
    max_size characters."""
    if not isinstance(text, str):
        raise TypeError(f"from_qasm needs the program as a str, not {type(text).__name__}")
    _check_size(len(text), _limit(max_size), "characters")
    return _read(text)


def load_qasm(path, max_size=MAX_SIZE):
    """The Circuit of the OpenQASM 2.0 file at path, a regular file of at
    most max_size bytes. Errors name the file."""
    limit = _limit(max_size)
    try:
        text = _read_file(path, limit)
        _check_size(len(text), limit, "characters")
        return _read(text)
    except QasmError as error:
        raise QasmError(error.message, error.line, error.column, str(path)) from None


_KINDS = ((stat.S_ISDIR, "a directory"), (stat.S_ISFIFO, "a FIFO"), (stat.S_ISSOCK, "a socket"),
          (stat.S_ISCHR, "a device"), (stat.S_ISBLK, "a device"))


def _read_file(path, limit):
    # Opened without blocking, so that a FIFO is refused rather than waited on.
    descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    try:
        status = os.fstat(descriptor)
        if not stat.S_ISREG(status.st_mode):
            kind = next((kind for test, kind in _KINDS if test(status.st_mode)), "something else")
            raise QasmError(f"only a regular file is read, and this is {kind}")
        _check_size(status.st_size, limit, "bytes")
        file = open(descriptor, encoding="utf-8-sig")
    except BaseException:
        os.close(descriptor)
        raise
    with file:
        # In pieces, so that a file that grew since is read no further than the limit.
        pieces, length = [], 0
        while length <= limit:
            piece = file.read(1 << 20)
            if not piece:
                break
            pieces.append(piece)
            length += len(piece)
    return "".join(pieces)


def _read(text):
    # Reading makes a few objects per token, none of them in a cycle; the
    # collector's passes over them all, again and again as they pile up,
    # took longer than the reading itself.
    collecting = gc.isenabled()
    gc.disable()
    try:
        return _Reader(text).read()
    finally:
        if collecting:
            gc.enable()


def _limit(max_size):
    if isinstance(max_size, bool) or not isinstance(max_size, int):
        raise TypeError(f"max_size must be an int, not {type(max_size).__name__}")
    if max_size < 0:
        raise ValueError(f"max_size must not be negative, not {max_size}")
    return max_size


def _check_size(size, limit, unit):
    if size > limit:
        raise QasmError(f"the program is {size} {unit} long, more than the limit of {limit}; "
                        "pass a larger max_size= to read it")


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
        self.text = text
        self.version, self.statements = parse(text)
        self.registers = {}
        self.declared = set()
        self.gates = dict(BUILT_IN)
        self.defined = set()  # the gates the file defines
        self.qelib1 = False
        self.measured = {}  # qubit: offset of its measurement
        self.used = set()  # qubits that a gate or measurement acted on
        self.circuit = None

    def read(self):
        self._check_version()
        self._declare_registers()
        handlers = {kind: getattr(self, "_" + kind) for kind in
                    ("include", "qreg", "creg", "gate_def", "opaque", "barrier", "if", "measure", "reset", "call")}
        for statement in self.statements:
            try:
                handlers[statement[0]](statement)
            except QasmError:
                raise
            except (ValueError, TypeError, IndexError) as error:  # the builder refused it
                self._fail(statement[1], str(error))
        return self.circuit

    def _fail(self, offset, message):
        raise QasmError(message, *line_and_column(self.text, offset))

    def _check_version(self):
        value, offset = self.version
        if value not in ("2", "2.0"):
            self._fail(offset, f"this is OpenQASM {value}; only OpenQASM 2.0 is read")

    def _check_name(self, name, offset, what):
        if name in KEYWORDS:
            self._fail(offset, f"{name} is a reserved word of OpenQASM and cannot name a {what}")

    # Registers: one qubit register and one classical register, each in
    # declaration order, so that outcome keys follow the file's qubits.

    def _declare_registers(self):
        counts = {True: 0, False: 0}
        for statement in self.statements:
            if statement[0] not in ("qreg", "creg"):
                continue
            kind, _, name, name_at, size, size_at = statement
            self._check_name(name, name_at, "register")
            if name in self.registers:
                self._fail(name_at, f"register {name} is declared twice")
            quantum = kind == "qreg"
            self.registers[name] = _Register(name, counts[quantum], _integer(size), quantum)
            counts[quantum] += _integer(size)
            if counts[quantum] > MAX_BITS:
                self._fail(size_at, f"the program declares more than {MAX_BITS} "
                                    f"{'qubits' if quantum else 'classical bits'}")
        self.circuit = Circuit(qubits=counts[True], clbits=counts[False])

    def _qreg(self, statement):
        self.declared.add(statement[2])

    _creg = _qreg

    def _register(self, name, offset, quantum):
        register = self.registers.get(name)
        if register is None or name not in self.declared:
            self._fail(offset, f"register {name} is not declared")
        if register.quantum != quantum:
            kind = "quantum" if quantum else "classical"
            self._fail(offset, f"{name} is not a {kind} register")
        return register

    def _bits(self, argument, quantum):
        """The ids an argument names: one (reg[i]) or the whole register, as a list."""
        name, offset, index, index_at = argument
        register = self._register(name, offset, quantum)
        if index is None:
            return list(range(register.offset, register.offset + register.size))
        i = _integer(index)
        if i >= register.size:
            self._fail(index_at, f"{name}[{i}] is out of range: {name} has {register.size}")
        return register.offset + i

    def _bit_name(self, bit, quantum):
        for register in self.registers.values():
            if register.quantum == quantum and register.offset <= bit < register.offset + register.size:
                return f"{register.name}[{bit - register.offset}]"
        return str(bit)

    # Statements.

    def _include(self, statement):
        _, offset, name = statement
        if name != "qelib1.inc":
            self._fail(offset, f"cannot include {name!r}: only qelib1.inc is known (it is built in)")
        if not self.qelib1:
            self.qelib1 = True
            self.gates.update(QELIB1)

    def _opaque(self, statement):
        self._fail(statement[1], f"opaque gate {statement[2]} has no body, so it cannot run")

    def _reset(self, statement, condition=None):
        # Qubits start in |0>: a reset before anything acts on them changes nothing.
        qubits = self._bits(statement[2], True)
        for q in qubits if isinstance(qubits, list) else [qubits]:
            if q in self.used:
                self._fail(statement[1], f"reset of {self._bit_name(q, True)} after it was used is not supported: "
                                         "the backends cannot reset a qubit")

    def _barrier(self, statement):
        for argument in statement[2]:
            self._bits(argument, quantum=True)  # checked, and otherwise no effect

    def _measure(self, statement, condition=None):
        _, offset, source, target = statement
        if condition is not None:
            self._fail(offset, "a measurement cannot be conditional")
        qubits, clbits = self._bits(source, True), self._bits(target, False)
        if isinstance(qubits, list) != isinstance(clbits, list) or (
                isinstance(qubits, list) and len(qubits) != len(clbits)):
            self._fail(offset, "measure needs a qubit and a bit, or two registers of one size")
        qubits, clbits = (qubits, clbits) if isinstance(qubits, list) else ([qubits], [clbits])
        for q in qubits:
            self._check_unmeasured(offset, q)
            self.measured[q] = offset
        self.used.update(qubits)
        if qubits:
            self.circuit.measure(qubits, clbits)

    def _check_unmeasured(self, offset, qubit):
        if qubit in self.measured:
            line, _ = line_and_column(self.text, self.measured[qubit])
            self._fail(offset, f"{self._bit_name(qubit, True)} was measured on line {line}; "
                               "nothing can act on a measured qubit")

    def _if(self, statement):
        _, _, name, name_at, value, value_at, operation = statement
        register = self._register(name, name_at, quantum=False)
        if register.size == 0:
            self._fail(name_at, f"{name} has no bits to compare")
        constant = _integer(value)
        if constant >= 2 ** 31:
            self._fail(value_at, f"{constant} is too large a value to compare with")
        # c[0] is the least significant bit; a condition's bits go most significant first.
        bits = list(range(register.offset + register.size - 1, register.offset - 1, -1))
        getattr(self, "_" + operation[0])(operation, condition=(bits, "==", constant))

    def _call(self, statement, condition=None):
        _, offset, name, params, arguments = statement
        known = self._gate(name, offset)
        self._check_arity(offset, name, known, params, arguments)
        values = [self._constant(e) for e in params]
        operands = [self._bits(a, True) for a in arguments]
        sizes = {len(o) for o in operands if isinstance(o, list)}
        if len(sizes) > 1:
            self._fail(arguments[0][1], f"the registers given to {name} differ in size")
        for k in range(sizes.pop() if sizes else 1):
            qubits = [o[k] if isinstance(o, list) else o for o in operands]
            twice = [q for i, q in enumerate(qubits) if q in qubits[:i]]
            if twice:
                self._fail(arguments[0][1], f"{name} is given {self._bit_name(twice[0], True)} twice")
            for q in qubits:
                self._check_unmeasured(offset, q)
            self.used.update(qubits)
            known.apply(self.circuit, qubits, values, condition)

    # Gates.

    def _gate(self, name, offset):
        known = self.gates.get(name)
        if known is None:
            hint = " (qelib1.inc is not included)" if not self.qelib1 and name in QELIB1 else ""
            self._fail(offset, f"unknown gate {name}{hint}")
        return known

    def _check_arity(self, offset, name, known, params, arguments):
        if len(params) != known.params:
            self._fail(offset, f"{name} takes {known.params} parameters, not {len(params)}")
        if len(arguments) != known.qubits:
            self._fail(offset, f"{name} acts on {known.qubits} qubits, not {len(arguments)}")

    def _constant(self, node):
        if node[0] == "num" and math.isfinite(node[2]):
            return node[2]
        return self._number(node, self._expression(node, {}))

    def _number(self, node, expression):
        try:
            value = ex.evaluate(expression)
        except (ArithmeticError, ValueError) as error:
            self._fail(node[1], f"the expression cannot be evaluated: {error}")
        if not math.isfinite(value):
            self._fail(node[1], "the expression is not a finite number")
        return float(value)

    def _gate_def(self, statement):
        _, offset, name, name_at, formal, qubit_names, body = statement
        self._check_name(name, name_at, "gate")
        for names, what in ((formal, "parameter"), (qubit_names, "qubit")):
            for argument, argument_at in names:
                self._check_name(argument, argument_at, what)
        params, qubits = [p for p, _ in formal], [q for q, _ in qubit_names]
        # A file may give a qelib1 gate a body of its own (files written by
        # other tools do): from here on the name means that body.
        if name in self.defined:
            self._fail(name_at, f"gate {name} is defined twice")
        self.defined.add(name)
        for names, what in ((params, "parameter"), (qubits, "qubit"), (params + qubits, "name")):
            if len(set(names)) != len(names):
                self._fail(offset, f"gate {name} names a {what} twice")

        native = self._native(name, params, qubits, body)
        if native is not None:
            self.gates[name] = native
            return
        definition = Definition(name, qubits=len(qubits), params=len(params))
        definition._argument_names = (params, qubits)
        positions = {q: k for k, q in enumerate(qubits)}
        indices = {p: k for k, p in enumerate(params)}
        for inner in body:
            if inner[0] == "barrier":
                for argument in inner[2]:
                    self._position(argument, positions)
                continue
            _, inner_at, gate, expressions, arguments = inner
            known = self._gate(gate, inner_at)
            self._check_arity(inner_at, gate, known, expressions, arguments)
            operands = [self._position(a, positions) for a in arguments]
            if len(set(operands)) != len(operands):
                self._fail(arguments[0][1], f"{gate} is given one qubit more than once")
            values = [self._body_value(e, indices) for e in expressions]
            try:
                known.apply(definition, operands, values, None)
            except (ValueError, TypeError, IndexError) as error:
                self._fail(inner_at, str(error))
        self.gates[name] = KnownGate(len(params), len(qubits),
                                     lambda b, q, p, condition: b.call(definition, q, p, condition))

    def _position(self, argument, positions):
        name, offset, index, _ = argument
        if index is not None:
            self._fail(offset, "inside a gate, operands are the gate's qubit names, without an index")
        if name not in positions:
            self._fail(offset, f"{name} is not a qubit of this gate")
        return positions[name]

    def _body_value(self, node, indices):
        expression = self._expression(node, indices)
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

    def _expression(self, node, names):
        try:
            return _expression(node, names)
        except _Unreadable as error:
            self._fail(*error.args)


def _shape(qubits, body):
    """A gate body as comparable data: gate names, expressions and operand positions."""
    positions = {q: k for k, q in enumerate(qubits)}
    shape = [len(qubits)]
    for inner in body:
        if inner[0] != "call":
            return None
        _, _, name, expressions, arguments = inner
        try:
            operands = [positions[a[0]] for a in arguments if a[2] is None]
            values = [_expression(e, {}) for e in expressions]
        except (KeyError, _Unreadable):
            return None
        if len(operands) != len(arguments):
            return None
        shape.append((name, values, operands))
    return shape


_canonical = {}


def _canonical_shape(native):
    if native not in _canonical:
        _, text = NATIVE_DEFINITIONS[native]
        _, statements = parse("OPENQASM 2.0;\n" + text)
        qubits, body = statements[0][5], statements[0][6]
        _canonical[native] = _shape([q for q, _ in qubits], body)
    return _canonical[native]


# Deeper expressions are refused: they are evaluated by recursion, here and in every run.
MAX_DEPTH = 100


class _Unreadable(Exception):
    """(offset, message): an expression that cannot be read."""


def _expression(node, names, depth=0):
    """The expression tree of a parsed expression; `names` maps parameter names to indices."""
    if depth > MAX_DEPTH:
        raise _Unreadable(node[1], f"the expression is nested more than {MAX_DEPTH} levels deep")
    kind = node[0]
    if kind == "num":
        return ex.Const(node[2])
    if kind == "pi":
        return ex.Pi()
    if kind == "name":
        if node[2] not in names:
            raise _Unreadable(node[1], f"unknown parameter {node[2]}")
        return ex.Ref(names[node[2]])
    if kind == "neg":
        operand = _expression(node[2], names, depth + 1)
        # -2.5 is the number -2.5, as the writer means it.
        return ex.Const(-operand.value) if isinstance(operand, ex.Const) else ex.Neg(operand)
    if kind == "bin":
        _, _, op, left, right = node
        return ex.Binary(op, _expression(left, names, depth + 1), _expression(right, names, depth + 1))
    if kind == "call":
        return ex.Call(node[2], _expression(node[3], names, depth + 1))
    raise AssertionError(kind)
