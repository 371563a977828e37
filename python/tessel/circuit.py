"""Circuit builder: circuits and sub-circuit definitions as igraph graphs.

    c = Circuit(qubits=3, clbits=3)
    c.h(0)
    c.cnot(0, 1)
    c.measure([0, 1], [0, 1])
    c.x(2, condition=([0, 1], "==", 3))
    result = c.run(BasicSimulator(), shots=1000)

The graph shape is described in docs/graph-contract.md; the gates and their
conventions in docs/user-guide.md.
"""

import inspect
import numbers

from tessel_backends import BasicSimulator

from ._graph import (BODY, CALL, CLBIT, COMPARISONS, GATE, QUBIT, REGISTER, GraphRecord, execute,
                     parts_interleave, tie_registers)
from .drawing import draw
from .expressions import EXPRESSION_ATTRIBUTE
from .gate_table import MEASURE, check_parameter_count
from .params import Param, constant_function, value_param
from .standard_gates import StandardGates


def _as_list(values):
    if isinstance(values, (list, tuple, range)):
        return list(values)
    return [values]


def _check_index(value, count, what):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{what} must be an int, not {type(value).__name__}")
    if not 0 <= value < count:
        raise IndexError(f"{what} {value} is out of range: there are {count}")
    return int(value)


def _check_distinct(values, what):
    if len(set(values)) != len(values):
        raise ValueError(f"{what} must be distinct: {values}")


def _check_reachable(bits, comparison, constant):
    """Refuses a condition whose gate could never act, or whose constant is
    negative: the bits read an unsigned number from 0 to 2^len(bits) - 1."""
    top = (1 << len(bits)) - 1
    symbol = next(text for text, code in COMPARISONS.items() if code == comparison)
    reads = f"classical bits {bits} read as a number from 0 to {top}"
    if constant < 0:
        raise ValueError(f"the condition {bits} {symbol} {constant} compares with a negative constant: {reads}")
    holds_for_some = {"==": constant <= top, "!=": True, "<": constant > 0, ">": constant < top,
                      "<=": True, ">=": constant <= top}
    if not holds_for_some[symbol]:
        raise ValueError(f"the condition {bits} {symbol} {constant} can never hold: {reads}")


def _call_arguments(definition, qubits, params):
    """The qubits and values of a call, checked against the definition."""
    if not isinstance(definition, Definition):
        raise TypeError("call needs a Definition")
    qubits, params = _as_list(qubits), _as_list(params)
    if len(qubits) != definition.num_qubits:
        raise ValueError(f"{definition.name} takes {definition.num_qubits} qubits, not {len(qubits)}")
    if len(params) != definition.num_params:
        raise ValueError(f"{definition.name} takes {definition.num_params} values, not {len(params)}")
    return qubits, params


def _register(by_name, definition):
    """Records a definition under its name; True when it is new there."""
    known = by_name.get(definition.name)
    if known is not None and known is not definition:
        raise ValueError(f"two different definitions are named {definition.name!r}")
    by_name[definition.name] = definition
    return known is None


class _Operations(StandardGates):
    """The gate methods that circuits and definition bodies share.

    Every method returns the builder, so calls can be chained. `condition`
    is a tuple (bits, comparison, constant): the classical bits, first one
    most significant, read as a number and compared with the constant, for
    example ([0, 1], "==", 3) or (2, "!=", 0).

    The methods below apply one gate of the backends' table each. Matrices act
    on (|0>, |1>) of the target; angles are in radians (the backends carry
    them in degrees). The standard names of other toolkits (cy, swap, u3,
    crz, ...) are in StandardGates.
    """

    def gate(self, name, qubits, params=(), condition=None):
        """Appends a gate by name. Qubits are in operand order, control first.

        A gate of the table that takes no angle must be given no parameters,
        and Rx, Ry, Rz and P exactly one; other names pass to the backend as
        they are.
        """
        if not isinstance(name, str):
            raise TypeError(f"gate name must be a str, not {type(name).__name__}")
        params = _as_list(params)
        check_parameter_count(name, len(params))
        self._append(GATE, name, _as_list(qubits), params, condition)
        return self

    def i(self, qubit, condition=None):
        """Identity: the qubit is left as it is."""
        return self.gate("I", [qubit], condition=condition)

    def h(self, qubit, condition=None):
        """Hadamard, [[1, 1], [1, -1]] / sqrt(2) (the simulator divides by 1.4142135624)."""
        return self.gate("H", [qubit], condition=condition)

    def x(self, qubit, condition=None):
        """Pauli X, [[0, 1], [1, 0]]."""
        return self.gate("X", [qubit], condition=condition)

    def y(self, qubit, condition=None):
        """Pauli Y, [[0, -i], [i, 0]]."""
        return self.gate("Y", [qubit], condition=condition)

    def z(self, qubit, condition=None):
        """Pauli Z, [[1, 0], [0, -1]]."""
        return self.gate("Z", [qubit], condition=condition)

    def x90(self, qubit, condition=None):
        """Square root of X, 1/2 [[1+i, 1-i], [1-i, 1+i]]: e^(i pi/4) Rx(pi/2)."""
        return self.gate("X90", [qubit], condition=condition)

    def y90(self, qubit, condition=None):
        """Square root of Y, 1/2 [[1+i, -1-i], [1+i, 1+i]]: e^(i pi/4) Ry(pi/2)."""
        return self.gate("Y90", [qubit], condition=condition)

    def z90(self, qubit, condition=None):
        """Square root of Z, [[1, 0], [0, i]]: the same matrix as S, e^(i pi/4) Rz(pi/2)."""
        return self.gate("Z90", [qubit], condition=condition)

    def s(self, qubit, condition=None):
        """S, [[1, 0], [0, i]]."""
        return self.gate("S", [qubit], condition=condition)

    def sd(self, qubit, condition=None):
        """S dagger, [[1, 0], [0, -i]]."""
        return self.gate("Sd", [qubit], condition=condition)

    def t(self, qubit, condition=None):
        """T, [[1, 0], [0, e^(i pi/4)]]."""
        return self.gate("T", [qubit], condition=condition)

    def td(self, qubit, condition=None):
        """T dagger, [[1, 0], [0, e^(-i pi/4)]]."""
        return self.gate("Td", [qubit], condition=condition)

    def rx(self, qubit, theta, condition=None):
        """Rotation about X by theta radians, [[c, -i s], [-i s, c]] with c = cos(theta/2), s = sin(theta/2)."""
        return self.gate("Rx", [qubit], [theta], condition)

    def ry(self, qubit, theta, condition=None):
        """Rotation about Y by theta radians, [[c, -s], [s, c]]."""
        return self.gate("Ry", [qubit], [theta], condition)

    def rz(self, qubit, theta, condition=None):
        """Rotation about Z by theta radians, [[e^(-i theta/2), 0], [0, e^(i theta/2)]]."""
        return self.gate("Rz", [qubit], [theta], condition)

    def p(self, qubit, theta, condition=None):
        """Phase e^(i theta) on |1>, [[1, 0], [0, e^(i theta)]]."""
        return self.gate("P", [qubit], [theta], condition)

    def cnot(self, control, target, condition=None):
        """Controlled X: X on the target where the control is 1 (also `cx`)."""
        return self.gate("CNOT", [control, target], condition=condition)

    cx = cnot

    def ycon(self, control, target, condition=None):
        """The real matrix [[0, -1], [1, 0]] (which is -i Y) on the target where the
        control is 1. Not controlled Y: for that use `cy`."""
        return self.gate("YCON", [control, target], condition=condition)

    def zcon(self, control, target, condition=None):
        """Controlled Z, diag(1, 1, 1, -1) (also `cz`)."""
        return self.gate("ZCON", [control, target], condition=condition)

    cz = zcon

    def ccx(self, control1, control2, target, condition=None):
        """Toffoli: X on the target where both controls are 1 (also `toffoli`)."""
        return self.gate("CCX", [control1, control2, target], condition=condition)

    toffoli = ccx

    def measure(self, qubits, clbits, condition=None):
        """Measures each qubit into the classical bit at the same position.

        No gate may act on a measured qubit afterwards. A measurement cannot
        be conditional: the backends refuse one that is.
        """
        qubits, clbits = _as_list(qubits), _as_list(clbits)
        if len(qubits) != len(clbits):
            raise ValueError(f"measure needs one classical bit per qubit: {qubits} and {clbits}")
        self._append(GATE, MEASURE, qubits, [], condition, clbits=clbits)
        return self

    def measure_all(self):
        """Measures qubit k into classical bit k, every qubit in one measurement."""
        count = self.num_qubits
        if self._clbit_count() < count:
            raise ValueError(f"measure_all needs a classical bit per qubit: {count} qubits, "
                             f"{self._clbit_count()} classical bits")
        if count:
            self.measure(range(count), range(count))
        return self

    def barrier(self, *qubits):
        """Has no effect on what runs (the backends place every gate as early as
        it can); kept for programs that mark sections with it. The qubits, one
        list or several numbers (none: all), are checked."""
        if len(qubits) == 1 and isinstance(qubits[0], (list, tuple, range)):
            qubits = qubits[0]
        self._check_operands(qubits, None)
        return self

    def _check_operands(self, qubits, condition):
        """Refuses what the appending of a gate on these qubits would refuse."""
        for q in qubits:
            _check_index(q, self.num_qubits, "qubit")
        self._condition(condition)

    def _condition(self, condition):
        """The vertex attributes and bits of a condition."""
        if condition is None:
            return {}, []
        try:
            bits, comparison, constant = condition
        except (TypeError, ValueError):
            raise TypeError("condition must be a tuple (bits, comparison, constant)") from None
        bits = [_check_index(b, self._clbit_count(), "classical bit") for b in _as_list(bits)]
        if not bits:
            raise ValueError("a condition needs at least one classical bit")
        if isinstance(comparison, str):
            if comparison not in COMPARISONS:
                raise ValueError(f"unknown comparison {comparison!r}: use one of {', '.join(COMPARISONS)}")
            comparison = COMPARISONS[comparison]
        elif comparison not in COMPARISONS.values():
            raise ValueError(f"unknown comparison code {comparison!r}")
        if isinstance(constant, bool) or not isinstance(constant, numbers.Integral):
            raise TypeError(f"condition constant must be an int, not {type(constant).__name__}")
        _check_reachable(bits, int(comparison), int(constant))
        return {"cmp": int(comparison), "constant": int(constant)}, bits


class Circuit(_Operations):
    """A circuit over numbered qubits and classical bits.

    `qubits` and `clbits` are counts, or lists of register sizes: each
    register becomes its own register vertex, and registers that no gate
    joins form independent circuits that a backend may run in parallel.
    """

    def __init__(self, qubits, clbits=0):
        self._record = GraphRecord()
        self._definitions = {}
        self._qubit_registers = []  # the register vertices of the qubits, in order
        self._last_on_qubit = self._add_registers("q", QUBIT, qubits, self._qubit_registers)
        self._last_on_clbit = self._add_registers("c", CLBIT, clbits, [])
        # Of the last run: the sizes of the records it was made from, the
        # graph, and the graph as the simulator gets it (made when first asked).
        self._built = None

    @property
    def num_qubits(self):
        """The number of qubits."""
        return len(self._last_on_qubit)

    @property
    def num_clbits(self):
        """The number of classical bits."""
        return len(self._last_on_clbit)

    def _clbit_count(self):
        return self.num_clbits

    def _add_registers(self, letter, kind, sizes, registers):
        sizes = _as_list(sizes)
        lasts = []
        for size in sizes:
            if isinstance(size, bool) or not isinstance(size, numbers.Integral) or size < 0:
                raise ValueError(f"register sizes must be non-negative ints, not {size!r}")
            if size == 0:
                continue
            first = len(lasts)
            register = self._record.add_vertex(type=REGISTER, name=f"{letter}{first}_{size}")
            registers.append(register)
            for offset in range(size):
                bit = self._record.add_vertex(type=kind, name=f"{letter}{first + offset}")
                self._record.add_edge(register, bit)
                lasts.append(bit)
        return lasts

    def _append(self, kind, name, qubits, params, condition, clbits=()):
        qubits = [_check_index(q, self.num_qubits, "qubit") for q in qubits]
        clbits = [_check_index(c, self.num_clbits, "classical bit") for c in clbits]
        _check_distinct(qubits, "qubits")
        _check_distinct(clbits, "classical bits")
        for value in params:
            if isinstance(value, bool) or not isinstance(value, numbers.Real):
                raise TypeError(f"parameters of {name} must be numbers, not {type(value).__name__}")
        attributes, condition_bits = self._condition(condition)

        record = self._record
        vertex = record.add_vertex(type=kind, name=name, qubits=qubits,
                                   params=[float(v) for v in params] or None, **attributes)
        # Incoming edges in operand order: the edge ids rise in that order.
        for q in qubits:
            record.add_edge(self._last_on_qubit[q], vertex, qubit=q)
            self._last_on_qubit[q] = vertex
        for c in clbits:
            record.add_edge(self._last_on_clbit[c], vertex, clbit=c)
            self._last_on_clbit[c] = vertex
        for b in condition_bits:
            record.add_edge(self._last_on_clbit[b], vertex, conbit=b)
            self._last_on_clbit[b] = vertex
        return vertex

    def call(self, definition, qubits, params=(), condition=None):
        """Calls a sub-circuit on the given qubits with the given values.

        A condition on the call covers every gate of its body.
        """
        qubits, params = _call_arguments(definition, qubits, params)
        self._include(definition)
        vertex = self._append(CALL, definition.name, qubits, params, condition)
        # The classical bits the body touches order the call among their
        # readers and writers.
        for c in sorted(definition.touched_clbits()):
            _check_index(c, self.num_clbits, f"classical bit used by {definition.name}")
            # A bit the call's own condition reads is already ordered.
            if self._last_on_clbit[c] != vertex:
                self._record.add_edge(self._last_on_clbit[c], vertex)
            self._last_on_clbit[c] = vertex
        return self

    def _include(self, definition):
        if _register(self._definitions, definition):
            for nested in definition.callees():
                self._include(nested)

    def to_graph(self):
        """A new python-igraph graph of the circuit and the definitions it calls."""
        if not self._definitions:
            return self._record.to_graph(qnum=self.num_qubits, cnum=self.num_clbits)
        record = GraphRecord()
        record.append(self._record)
        for definition in self._definitions.values():
            record.append(definition._record)
        return record.to_graph(qnum=self.num_qubits, cnum=self.num_clbits)

    def _graph_for_run(self, simulated=False):
        """The graph of the circuit as it is now, made again only when the
        circuit or a definition it calls has grown since the last run (records
        only grow). It never leaves the circuit but for a backend's execute,
        which copies it and changes nothing in it.

        The simulator numbers qubits group by group (a group is a connected
        part of the graph), in the order of each group's first register. Where
        groups interleave (registers 0 and 2 joined, 1 apart), that is not the
        circuit's numbering, so the graph for the simulator (`simulated`) ties
        the qubit registers into one group: the simulator then numbers the
        qubits as the circuit does, and its keys, counts and states follow the
        circuit's qubit numbers; it runs them as one circuit, also in parallel
        mode. Where the numberings agree, it gets the graph itself."""
        sizes = tuple(len(r.vertices) + len(r.edges) for r in
                      [self._record] + [d._record for d in self._definitions.values()])
        if self._built is None or self._built[0] != sizes:
            self._built = [sizes, self.to_graph(), None]
        built = self._built
        if not simulated:
            return built[1]
        if built[2] is None:
            interleaved = parts_interleave(built[1], self._qubit_registers)
            built[2] = tie_registers(built[1], self._qubit_registers) if interleaved else built[1]
        return built[2]

    def run(self, backend, **options):
        """Runs the circuit on a backend; keyword arguments are its options.

        Keys, counts, states and "mqubits" follow the circuit's own qubit
        numbers, whatever its registers."""
        return execute(backend, self._graph_for_run(isinstance(backend, BasicSimulator)), **options)

    def to_qasm(self):
        """The circuit as OpenQASM 2.0 text, which `tessel.from_qasm` reads back to
        the same circuit. Raises ValueError for what OpenQASM 2 cannot say."""
        # Imported here: the qasm package's reader builds Circuits, so it
        # imports this module.
        from .qasm.writer import to_qasm

        return to_qasm(self)

    def draw(self):
        """A text diagram of the circuit: one wire per qubit, conditions shown."""
        return draw(self)

    def __str__(self):
        return self.draw()

    def __repr__(self):
        gates = sum(1 for v in self._record.vertices if v[0] in (GATE, CALL))
        return f"<Circuit: {self.num_qubits} qubits, {self.num_clbits} clbits, {gates} operations>"


def _untagged(function):
    """`function`, or a wrapper of it when it carries the expression of another
    Param: that expression is for that Param's call values, not these."""
    if not hasattr(function, EXPRESSION_ATTRIBUTE):
        return function
    return lambda *values: function(*values)


def _positional_function(function, arity):
    """`function` as a plain Python function of exactly `arity` positional
    parameters: the backends read a parameter function's arity from its code."""
    code = getattr(function, "__code__", None)
    if inspect.isfunction(function) and code.co_argcount == arity and not function.__defaults__:
        return function
    names = ", ".join(f"v{i}" for i in range(arity))
    return eval(f"lambda {names}: function({names})", {"function": function})  # fixed text, no input


class Definition(_Operations):
    """A parameterised sub-circuit that circuits (and other definitions) call.

    Qubits in its body are positions in the call's qubit list. Parameters of
    its gates are numbers or values computed from the call's values:

        rot = Definition("rot", qubits=1, params=2)
        rot.rx(0, rot.param(0))                          # the call's first value
        rot.ry(0, rot.param(lambda a, b: a - b, 1, 0))   # a function of two of them
        rot.rz(0, rot.all_params(lambda values: sum(values)))
        c.call(rot, [2], [0.3, 0.1])

    Measurements in a body write the circuit's classical bits by their ids.
    """

    def __init__(self, name, qubits, params=0):
        if not isinstance(name, str) or not name:
            raise ValueError("a definition needs a non-empty name")
        for count, what in ((qubits, "qubits"), (params, "params")):
            if isinstance(count, bool) or not isinstance(count, numbers.Integral) or count < 0:
                raise ValueError(f"{what} must be a non-negative int, not {count!r}")
        self.name = name
        self.num_qubits = int(qubits)
        self.num_params = int(params)
        self._record = GraphRecord()
        self._root = self._record.add_vertex(name=name, **{"def": name})
        self._last_on_qubit = [self._root] * self.num_qubits
        self._last_on_clbit = {}
        self._callees = {}
        self._clbits = set()

    def param(self, index_or_function, *indices):
        """The call's value at an index, or a function of the values at the given indices."""
        if not callable(index_or_function):
            _check_index(index_or_function, self.num_params, f"parameter index of {self.name}")
            return value_param(int(index_or_function))
        function = _untagged(index_or_function)
        for i in indices:
            _check_index(i, self.num_params, f"parameter index of {self.name}")
        try:
            inspect.signature(function).bind(*indices)
        except TypeError:
            raise ValueError(f"the function cannot take the {len(indices)} values at indices {list(indices)}") from None
        except ValueError:
            pass  # some built-ins have no signature to check
        return Param(_positional_function(function, len(indices)), indices)

    def all_params(self, function):
        """A function of the list of all the call's values."""
        if not callable(function):
            raise TypeError("all_params needs a function")
        return Param(_positional_function(_untagged(function), 1), [-1])

    def callees(self):
        """The definitions this body calls directly."""
        return list(self._callees.values())

    def touched_clbits(self):
        """Classical bits that the body, nested calls included, reads or writes."""
        seen, found, stack = set(), set(), [self]
        while stack:
            definition = stack.pop()
            if id(definition) in seen:
                continue
            seen.add(id(definition))
            found |= definition._clbits
            stack.extend(definition.callees())
        return found

    def _clbit_count(self):
        # Body bits are the calling circuit's; the circuit checks them.
        return float("inf")

    def _functions(self, params):
        functions, pindex = [], []
        for value in params:
            if isinstance(value, Param):
                functions.append(value.function)
                pindex.extend(value.indices)
            elif isinstance(value, numbers.Real) and not isinstance(value, bool):
                functions.append(constant_function(float(value)))
            else:
                raise TypeError(f"body parameters must be numbers or Params, not {type(value).__name__}")
        return functions or None, pindex or None

    def _append(self, kind, name, qubits, params, condition, clbits=()):
        qubits = [_check_index(q, self.num_qubits, f"qubit position of {self.name}") for q in qubits]
        clbits = [_check_index(c, float("inf"), "classical bit") for c in clbits]
        _check_distinct(qubits, "qubits")
        attributes, condition_bits = self._condition(condition)
        functions, pindex = self._functions(params)

        record = self._record
        vertex = record.add_vertex(type=BODY if kind == GATE else kind, name=name, qubits=qubits,
                                   params=functions, pindex=pindex, **attributes)
        for q in qubits:
            record.add_edge(self._last_on_qubit[q], vertex, qubit=q)
            self._last_on_qubit[q] = vertex
        for c in clbits:
            record.add_edge(self._last_on_clbit.get(c, self._root), vertex, clbit=c)
            self._last_on_clbit[c] = vertex
        for b in condition_bits:
            record.add_edge(self._last_on_clbit.get(b, self._root), vertex, conbit=b)
            self._last_on_clbit[b] = vertex
        self._clbits.update(clbits, condition_bits)
        return vertex

    def call(self, definition, qubits, params=(), condition=None):
        """Calls another definition from this body; params as for gates."""
        qubits, params = _call_arguments(definition, qubits, params)
        _register(self._callees, definition)
        self._append(CALL, definition.name, qubits, params, condition)
        return self

    def __repr__(self):
        return f"<Definition {self.name!r}: {self.num_qubits} qubits, {self.num_params} params>"
