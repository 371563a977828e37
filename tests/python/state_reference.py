"""A small, plain state-vector model of circuits, used as the reference the
simulator's results are checked against.

A circuit is a list of operations:
    ("H", [q]), ("Rx", [q], theta), ("CNOT", [c, t]), ("CCX", [c1, c2, t]),
    ("MEASURE", [q, ...], [c, ...])
and any of them but MEASURE may end with a condition (bits, comparison,
constant), as the circuit builder takes it. Qubit 0 is the most
significant bit of a basis-state index.
"""

import cmath
import math

import numpy as np

from tessel import Circuit

C = 1 / math.sqrt(2)

FIXED = {
    "I": np.eye(2),
    "H": np.array([[C, C], [C, -C]]),
    "X": np.array([[0, 1], [1, 0]]),
    "Y": np.array([[0, -1j], [1j, 0]]),
    "Z": np.diag([1, -1]),
    "X90": 0.5 * np.array([[1 + 1j, 1 - 1j], [1 - 1j, 1 + 1j]]),
    "Y90": 0.5 * np.array([[1 + 1j, -1 - 1j], [1 + 1j, 1 + 1j]]),
    "Z90": np.diag([1, 1j]),
    "S": np.diag([1, 1j]),
    "Sd": np.diag([1, -1j]),
    "T": np.diag([1, cmath.exp(1j * math.pi / 4)]),
    "Td": np.diag([1, cmath.exp(-1j * math.pi / 4)]),
}

# Controlled gates: the matrix applied to the target where every control is 1.
CONTROLLED = {
    "CNOT": FIXED["X"],
    "YCON": np.array([[0, -1], [1, 0]]),
    "ZCON": FIXED["Z"],
    "CCX": FIXED["X"],
}


def rotation(name, theta):
    c, s = math.cos(theta / 2), math.sin(theta / 2)
    if name == "Rx":
        return np.array([[c, -1j * s], [-1j * s, c]])
    if name == "Ry":
        return np.array([[c, -s], [s, c]])
    if name == "Rz":
        return np.diag([cmath.exp(-1j * theta / 2), cmath.exp(1j * theta / 2)])
    if name == "P":
        return np.diag([1, cmath.exp(1j * theta)])
    raise ValueError(name)


# The simulator's own constants, for comparisons to the last few bits: H
# divides by 1.4142135624, T and Td multiply by its reciprocal, and a
# parameter p (radians) becomes fmod(p, 4 pi) / pi * 180 degrees, turned back
# into radians with pi taken as 3.1415926532.
SIMULATOR_H_DIVISOR = 1.4142135624
SIMULATOR_T_FACTOR = 0.707106781173095
SIMULATOR_FIXED = dict(
    FIXED,
    H=np.array([[1, 1], [1, -1]]) / SIMULATOR_H_DIVISOR,
    T=np.diag([1, SIMULATOR_T_FACTOR * (1 + 1j)]),
    Td=np.diag([1, SIMULATOR_T_FACTOR * (1 - 1j)]),
)


def simulator_radians(p):
    return math.fmod(p, 12.566370614359172) / 3.141592653589793 * 180 * 3.1415926532 / 180


COMPARE = [
    lambda v, k: v == k, lambda v, k: v != k, lambda v, k: v < k,
    lambda v, k: v > k, lambda v, k: v <= k, lambda v, k: v >= k,
]


def _apply(state, matrix, target, controls=()):
    index = [slice(None)] * state.ndim
    for c in controls:
        index[c] = 1
    view = state[tuple(index)]
    axis = target - sum(1 for c in controls if c < target)
    turned = np.moveaxis(np.tensordot(matrix, view, axes=([1], [axis])), 0, axis)
    state[tuple(index)] = turned


def _holds(condition, clbits):
    if condition is None:
        return True
    bits, comparison, constant = condition
    bits = bits if isinstance(bits, (list, tuple)) else [bits]
    value = 0
    for b in bits:
        value = 2 * value + clbits[b]
    codes = {"==": 0, "!=": 1, "<": 2, ">": 3, "<=": 4, ">=": 5}
    return COMPARE[codes.get(comparison, comparison)](value, constant)


def can_hold(condition):
    """Whether some value of the condition's bits meets it (the builder
    refuses a condition that none meets)."""
    bits = condition[0] if isinstance(condition[0], (list, tuple)) else [condition[0]]
    return any(_holds(condition, {b: value >> (len(bits) - 1 - k) & 1 for k, b in enumerate(bits)})
               for value in range(2 ** len(bits)))


def simulate(qubits, clbits, operations, simulator_constants=False):
    """(probability vector, final state or [] when the circuit measured).

    The operations apply strictly in the order given. With
    `simulator_constants` the gates use the simulator's rounded constants."""
    fixed = SIMULATOR_FIXED if simulator_constants else FIXED
    branches = [(np.zeros((2,) * qubits, dtype=complex), [0] * clbits)]
    branches[0][0][(0,) * qubits] = 1
    measured = False
    for op in operations:
        name = op[0]
        if name == "MEASURE":
            measured = True
            for q, c in zip(op[1], op[2]):
                split = []
                for state, bits in branches:
                    for outcome in (0, 1):
                        kept = state.copy()
                        index = [slice(None)] * qubits
                        index[q] = 1 - outcome
                        kept[tuple(index)] = 0
                        new_bits = list(bits)
                        new_bits[c] = outcome
                        split.append((kept, new_bits))
                branches = split
            continue
        operands = op[1]
        rest = list(op[2:])
        theta = rest.pop(0) if name in ("Rx", "Ry", "Rz", "P") else None
        condition = rest[0] if rest else None
        for state, bits in branches:
            if not _holds(condition, bits):
                continue
            if name in CONTROLLED:
                _apply(state, CONTROLLED[name], operands[-1], operands[:-1])
            elif theta is not None:
                angle = simulator_radians(theta) if simulator_constants else theta
                _apply(state, rotation(name, angle), operands[0])
            else:
                _apply(state, fixed[name], operands[0])
    probabilities = sum(np.abs(state.reshape(-1)) ** 2 for state, _ in branches)
    if measured:
        return probabilities, []
    final = branches[0][0].reshape(-1)
    return probabilities, final / np.linalg.norm(final)


def keyed(probabilities, mqubits=(), fold_residue=False):
    """Outcome keys (lowest selected qubit first) over the selected qubits:
    every entry summed into its key, keys of 1e-10 or less dropped. With
    `fold_residue`, a sum of every entry that misses 1 by more than 1e-10 is
    corrected on the last key, as the simulator does."""
    n = int(round(math.log2(len(probabilities))))
    selected = sorted(q for q in mqubits if 0 <= q < n) if mqubits else list(range(n))
    totals = {}
    for index, p in enumerate(probabilities):
        if p != 0:
            key = "".join(str((index >> (n - 1 - q)) & 1) for q in selected)
            totals[key] = totals.get(key, 0.0) + p
    result = {key: p for key, p in totals.items() if p > 1e-10}
    residue = 1 - math.fsum(probabilities)
    if fold_residue and result and abs(residue) > 1e-10:
        result[max(result)] += residue
    return result


def build(circuit, operations):
    """Appends the operations to a tessel circuit (or definition body)."""
    for op in operations:
        name = op[0]
        if name == "MEASURE":
            circuit.measure(op[1], op[2])
            continue
        rest = list(op[2:])
        params = [rest.pop(0)] if name in ("Rx", "Ry", "Rz", "P") else []
        condition = rest[0] if rest else None
        circuit.gate(name, op[1], params, condition)
    return circuit


def circuit_of(qubits, clbits, operations):
    return build(Circuit(qubits, clbits), operations)
