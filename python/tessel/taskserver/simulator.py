"""An executor that runs a task's gates on this project's own BasicSimulator,
as the NMR device would run them: gates by name, angles in degrees, at most
three qubits. Its "execution" is the probability of every basis state, basis
state i written in binary with qubit 0 as the most significant digit.

The device reads every qubit out once, at the end: a MEASURE that is the last
operation on its qubits is that read-out, and a gate after a MEASURE on one of
its qubits fails the task."""

import math
import numbers

from .executor import TaskFailed

MAX_QUBITS = 3


def _index(gate, key):
    value = gate.get(key, -1)
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TaskFailed(f'"{key}" of a gate must be an integer')
    return int(value)


def _operands(gate):
    target, control, control2 = (_index(gate, k) for k in ("qubitIndex", "controlQubit", "controlQubit2"))
    if control2 >= 0:
        return [control, control2, target]
    if control >= 0:
        return [control, target]
    return [target]


def simulate(task_gates, qubits):
    # Imported here: the server also runs where the extension module is not built.
    from tessel import BasicSimulator, Circuit
    from tessel.gate_table import MEASURE, ROTATIONS

    if isinstance(qubits, bool) or not isinstance(qubits, int) or not 0 < qubits <= MAX_QUBITS:
        raise TaskFailed(f"the device runs 1 to {MAX_QUBITS} qubits, not {qubits!r}")
    gates = task_gates.get("gates") if isinstance(task_gates, dict) else None
    if not isinstance(gates, list) or not all(isinstance(g, dict) for g in gates):
        raise TaskFailed('"task_gates" must hold a list of gate objects under "gates"')

    circuit = Circuit(qubits=qubits)
    measured = {}  # qubit -> time slot of its MEASURE
    # Gates that share a qubit have rising time slots, so slot order is a
    # valid order whatever order the list came in.
    for gate in sorted(gates, key=lambda g: _index(g, "timeslot")):
        name, angle = gate.get("type"), gate.get("angle", 0)
        if not isinstance(name, str) or isinstance(angle, bool) or not isinstance(angle, numbers.Real):
            raise TaskFailed('a gate needs a "type" text and a numeric "angle"')
        operands = _operands(gate)
        for qubit in operands:
            if qubit in measured:
                raise TaskFailed(f"gate {name} in time slot {_index(gate, 'timeslot')} acts on qubit {qubit} "
                                 f"after its MEASURE in time slot {measured[qubit]}; the device measures only "
                                 f"at the end")
        if name == MEASURE:
            if not all(0 <= qubit < qubits for qubit in operands):
                raise TaskFailed(f"MEASURE of qubits {operands} outside the task's {qubits}")
            measured.update((qubit, _index(gate, "timeslot")) for qubit in operands)
            continue  # the read-out at the end, which every task gets
        params = [math.radians(angle)] if name in ROTATIONS else []  # every other gate takes none
        try:
            circuit.gate(name, operands, params)
        except (IndexError, ValueError, TypeError) as error:
            raise TaskFailed(f"gate {name}: {error}") from None

    probabilities = circuit.run(BasicSimulator()).probabilities
    return [probabilities.get(format(i, f"0{qubits}b"), 0.0) for i in range(2 ** qubits)]
