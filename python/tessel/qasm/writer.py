"""A Circuit as OpenQASM 2.0 text (`Circuit.to_qasm()`), which `from_qasm`
reads back to the same gates, parameters to the bit, conditions and calls.

Table gates that qelib1 names are written by that name (P as u1). X90, Y90,
Z90 and YCON are written as gates defined at the top of the file with exact
bodies of qelib1 gates; other tools run those bodies, and `from_qasm` turns
them back into the table gates. The qubits are one register q, in order; the
classical bits are one register c, or, where conditions read parts of them,
registers cut so that each condition reads one whole register (OpenQASM 2
compares whole registers only).
"""

from .._graph import COMPARISONS
from .._program import read_program
from ..expressions import EXPRESSION_ATTRIBUTE, format_number, references, render
from ..gate_table import MEASURE, ROTATIONS
from .library import KEYWORDS, NATIVE_DEFINITIONS, QASM_NAMES, QELIB1


def to_qasm(circuit):
    program = read_program(circuit)
    registers = _ClassicalRegisters(circuit.num_clbits, program.operations)
    definitions = _definition_order(program, circuit._definitions)
    native = sorted({op.name for ops in [program.operations, *program.bodies.values()] for op in ops
                     if not op.call and op.name in NATIVE_DEFINITIONS})

    lines = ["OPENQASM 2.0;", 'include "qelib1.inc";']
    lines += [NATIVE_DEFINITIONS[name][1] for name in native]
    for definition in definitions:
        lines += _definition_text(definition, program.bodies[definition.name])
    if circuit.num_qubits:
        lines.append(f"qreg q[{circuit.num_qubits}];")
    lines += [f"creg {name}[{size}];" for name, _, size in registers.cregs]
    for op in program.operations:
        lines += _operation_text(op, circuit.num_qubits, registers)
    return "\n".join(lines) + "\n"


def _refuse(message):
    raise ValueError(f"cannot write the circuit as OpenQASM 2: {message}")


class _ClassicalRegisters:
    """The classical bits cut into registers, one for each bit range a condition reads."""

    def __init__(self, count, operations):
        ranges = set()
        for op in operations:
            if op.condition is not None:
                ranges.add(self._range(op))
        cuts, at = [], 0
        for low, high in sorted(ranges):
            if low < at:
                _refuse(f"conditions read overlapping runs of classical bits (bits {low} to {high} and others); "
                        "OpenQASM 2 compares whole registers only")
            if low > at:
                cuts.append((at, low - at))
            cuts.append((low, high - low + 1))
            at = high + 1
        if at < count:
            cuts.append((at, count - at))
        names = ["c"] if len(cuts) == 1 else [f"c{k}" for k in range(len(cuts))]
        self.cregs = [(name, first, size) for name, (first, size) in zip(names, cuts)]

    @staticmethod
    def _range(op):
        bits, comparison, constant = op.condition
        if comparison != COMPARISONS["=="]:
            _refuse(f"{op.name} is conditional with a comparison other than ==")
        if bits != list(range(bits[0], bits[0] - len(bits), -1)):
            _refuse(f"the condition of {op.name} reads classical bits {bits}: OpenQASM 2 conditions read a whole "
                    "register, most significant (highest) bit first")
        if constant < 0:
            _refuse(f"the condition of {op.name} compares with the negative number {constant}")
        return bits[-1], bits[0]

    def register_of(self, first, size):
        for name, start, length in self.cregs:
            if (start, length) == (first, size):
                return name
        return None

    def bit(self, clbit):
        for name, start, length in self.cregs:
            if start <= clbit < start + length:
                return f"{name}[{clbit - start}]"
        raise AssertionError(clbit)


def _operation_text(op, qubit_count, registers):
    prefix = ""
    if op.condition is not None:
        bits, _, constant = op.condition
        if op.name == MEASURE and not op.call:
            _refuse("a measurement is conditional")
        prefix = f"if({registers.register_of(bits[-1], len(bits))}=={constant}) "
    if op.name == MEASURE and not op.call:
        whole = registers.register_of(op.clbits[0], len(op.clbits)) if op.clbits else None
        if op.qubits == list(range(qubit_count)) and op.clbits == list(range(op.clbits[0], op.clbits[0] + qubit_count)) \
                and whole is not None:
            return [f"measure q -> {whole};"]
        return [f"measure q[{q}] -> {registers.bit(c)};" for q, c in zip(op.qubits, op.clbits)]
    values = [_number(v, op.name) for v in op.params]
    return [prefix + _statement(_gate_name(op), values, [f"q[{q}]" for q in op.qubits])]


def _statement(name, values, operands):
    params = f"({', '.join(values)})" if values else ""
    return f"{name}{params} {', '.join(operands)};"


def _gate_name(op):
    if op.call:
        return op.name
    if op.name in QASM_NAMES:
        return QASM_NAMES[op.name]
    if op.name in NATIVE_DEFINITIONS:
        return NATIVE_DEFINITIONS[op.name][0]
    _refuse(f"gate {op.name!r} is not a gate of the table")


def _number(value, where):
    try:
        return format_number(value)
    except ValueError:
        _refuse(f"a parameter of {where} is {value!r}")


def _definition_order(program, definitions):
    """The called definitions, each after the ones it calls (OpenQASM defines before use)."""
    order, seen = [], set()

    def visit(name):
        if name in seen:
            return
        seen.add(name)
        for op in program.bodies[name]:
            if op.call:
                visit(op.name)
        order.append(definitions[name])

    for name in program.bodies:
        visit(name)
    return order


def _check_name(name):
    valid = name[:1].isascii() and name[:1].islower() and all(
        ch.isascii() and (ch.isalnum() or ch == "_") for ch in name)
    if not valid:
        _refuse(f"definition name {name!r} is not an OpenQASM name (a lower-case letter, then letters, digits, _)")
    reserved = KEYWORDS | set(QELIB1) | {qasm for qasm, _ in NATIVE_DEFINITIONS.values()}
    if name in reserved:
        _refuse(f"definition name {name!r} is taken by OpenQASM or qelib1.inc")


def _definition_text(definition, body):
    name = definition.name
    _check_name(name)
    if definition.num_qubits == 0:
        _refuse(f"definition {name!r} has no qubits; an OpenQASM gate needs at least one")
    # The names a definition read from OpenQASM had, unless one is reserved
    # (pi as a parameter would read back as the constant).
    names = getattr(definition, "_argument_names", None)
    if names is None or KEYWORDS.intersection(names[0] + names[1]):
        names = [f"p{k}" for k in range(definition.num_params)], [f"a{k}" for k in range(definition.num_qubits)]
    params, qubits = names
    head = f"gate {name}" + (f"({', '.join(params)})" if params else "") + f" {', '.join(qubits)}"
    lines = []
    for op in body:
        if op.name == MEASURE and not op.call:
            _refuse(f"definition {name!r} measures; an OpenQASM gate holds only gates")
        if op.condition is not None:
            _refuse(f"definition {name!r} holds a conditional {op.name}; an OpenQASM gate holds only gates")
        values = [_body_value(f, params, name, op.name) for f in op.params]
        if not op.call and op.name in ROTATIONS and len(values) != 1:
            _refuse(f"{op.name} in definition {name!r} has {len(values)} parameters")
        lines.append("  " + _statement(_gate_name(op), values, [qubits[q] for q in op.qubits]))
    return [head + " {", *lines, "}"] if lines else [head + " { }"]


def _body_value(function, names, definition, gate):
    expression = getattr(function, EXPRESSION_ATTRIBUTE, None)
    if expression is None:
        _refuse(f"a parameter of {gate} in definition {definition!r} is a Python function; only values taken "
                "from the call and expressions built by tessel (e.g. read from OpenQASM) can be written")
    if any(i >= len(names) for i in references(expression)):
        _refuse(f"a parameter of {gate} in definition {definition!r} reads a value its call does not pass")
    try:
        return render(expression, names)
    except ValueError as error:
        _refuse(f"a parameter of {gate} in definition {definition!r}: {error}")
