"""Fixed circuits whose results are pinned to the bit.

Every other test compares the simulator with another of its own paths or with
a tolerance, so a constant that moved (the rounded pi, the H divisor, the
degree conversion) or an operation applied in another order would pass them
all. Here each circuit's final amplitudes (or, once it measured, its
probability vector) are compared with values stored below: as exact hex
floats where the vector is short, as a SHA-256 of its bytes where it is not.

To see the values of a changed circuit: /usr/bin/python3 test_golden_bits.py
(with the module and the package on PYTHONPATH). A stored value changes only
with a change that mends a wrong result, never with a change of schedule.
"""

import hashlib
import random
import sys

import numpy as np
import pytest

from tessel import BasicSimulator, Circuit, Definition, capsule

ONE_QUBIT = ["I", "H", "X", "Y", "Z", "X90", "Y90", "Z90", "S", "Sd", "T", "Td"]
ROTATIONS = ["Rx", "Ry", "Rz", "P"]


def every_gate():
    """Each gate of the table, angles beyond 4 pi and below zero included."""
    c = Circuit(qubits=3)
    c.h(0).h(1).h(2)
    for k, name in enumerate(ONE_QUBIT):
        c.gate(name, [k % 3])
    for k, name in enumerate(ROTATIONS):
        c.gate(name, [k % 3], [(-1) ** k * (0.3 + 5.1 * k)])
    c.gate("CNOT", [0, 1]).gate("YCON", [1, 2]).gate("ZCON", [2, 0]).gate("CCX", [0, 1, 2])
    c.gate("CCX", [2, 0, 1]).rx(2, 13.7).ry(0, -20.1)
    return c


def measured_with_conditions():
    """Mid-circuit measurements whose bits condition later gates, by every
    comparison."""
    c = Circuit(qubits=4, clbits=3)
    c.h(0).ry(1, 1.1).cnot(0, 2).rx(3, 0.4)
    c.measure(0, 0)
    c.x(1, condition=(0, "==", 1)).ry(2, 0.7, condition=(0, "!=", 1))
    c.cnot(1, 3).measure(1, 1)
    for comparison, constant, name in [("<", 2, "H"), (">", 0, "T"), ("<=", 1, "Y90"), (">=", 3, "S")]:
        c.gate(name, [2], condition=([0, 1], comparison, constant))
    c.rz(3, -2.3, condition=([1, 0], "==", 2)).cnot(2, 3)
    c.measure(2, 2)
    c.p(3, 0.9, condition=([2, 1, 0], ">=", 5))
    return c


def sub_circuits():
    """Nested definitions with parameter functions of the call's values."""
    rot = Definition("rot", qubits=1, params=2)
    rot.rx(0, rot.param(0)).ry(0, rot.param(lambda a, b: a - b, 1, 0)).rz(0, rot.all_params(sum))
    pair = Definition("pair", qubits=2, params=1)
    pair.h(0).call(rot, [0], [pair.param(0), pair.param(lambda v: 2 * v, 0)]).cnot(0, 1)
    pair.call(rot, [1], [0.25, pair.param(0)])
    c = Circuit(qubits=3, clbits=1)
    c.call(pair, [0, 1], [0.6]).call(pair, [2, 0], [-1.3])
    c.measure(1, 0)
    c.call(rot, [2], [0.2, 0.5], condition=(0, "==", 1))
    return c


def one_qubit():
    c = Circuit(qubits=1)
    c.h(0).t(0).rx(0, 0.5).gate("Y90", [0]).p(0, -1.0)
    return c


def deep(qubits, layers, seed):
    """Layers of random one-qubit gates and a brick of CNOTs: deep enough
    for the engine's cache blocks."""
    rng = random.Random(seed)
    c = Circuit(qubits=qubits)
    for layer in range(layers):
        for q in range(qubits):
            name = rng.choice(ONE_QUBIT + ROTATIONS)
            c.gate(name, [q], [rng.uniform(-7, 7)] if name in ROTATIONS else [])
        for q in range(layer % 2, qubits - 1, 2):
            c.cnot(q, q + 1)
    return c


def independent_groups():
    """Three registers that no gate joins: groups of their own, which
    parallel mode runs as separate circuits."""
    c = Circuit([2, 3, 1])
    c.h(0).cnot(0, 1).rx(1, 0.3)
    c.h(2).ry(3, 1.7).ccx(2, 3, 4).t(4)
    c.ry(5, 0.9).gate("X90", [5])
    return c


CIRCUITS = {
    "one qubit": one_qubit,
    "every gate": every_gate,
    "measured with conditions": measured_with_conditions,
    "sub-circuits": sub_circuits,
    "independent groups": independent_groups,
    "deep, 12 qubits": lambda: deep(12, 30, 1),
    "deep, 20 qubits": lambda: deep(20, 16, 2),
}


def pinned_vector(circuit, parallel):
    """The final amplitudes as interleaved float64 (real, imaginary), or the
    probability vector once the circuit measured."""
    graph = circuit.to_graph()
    result = BasicSimulator().execute(capsule(graph), {"parallel": parallel})
    state = np.asarray(result.state_vector)
    if state.size:
        return state.view(np.float64)
    return np.asarray(result.probability_vector)


def fingerprint(vector):
    """Exact hex floats for short vectors, a digest of the bytes otherwise."""
    if vector.size <= 32:
        return [float(x).hex() for x in vector]
    return hashlib.sha256(np.ascontiguousarray(vector, dtype="<f8").tobytes()).hexdigest()


GOLDEN = {
    ('one qubit', False): ['0x1.83e281c639194p-2', '-0x1.bdd634ad76037p-5', '0x1.d7cdd7b85373cp-1', '-0x1.0fdc5b5e9528ep-4'],
    ('one qubit', True): ['0x1.83e281c639194p-2', '-0x1.bdd634ad76037p-5', '0x1.d7cdd7b85373cp-1', '-0x1.0fdc5b5e9528ep-4'],
    ('every gate', False): ['0x1.4174d0721b995p-3', '0x1.47b2b15eaec95p-7', '0x1.0ee24d00b717ep-2', '-0x1.52bec40b0f9b3p-1', '-0x1.09b6834d63ecep-4', '0x1.0f5a4442167d8p-6', '0x1.0e46cea122229p-2', '0x1.7c6c7e89bf9ddp-4', '-0x1.57809b6387719p-3', '0x1.65d0fb6920c25p-4', '-0x1.f03de339d01ccp-3', '0x1.b674fb1ec7d92p-2', '0x1.03e4fdac1a223p-4', '-0x1.4cc065038ad6dp-4', '-0x1.263f867c1fee2p-2', '-0x1.e0a4a7e8d2072p-4'],
    ('every gate', True): ['0x1.4174d0721b995p-3', '0x1.47b2b15eaec95p-7', '0x1.0ee24d00b717ep-2', '-0x1.52bec40b0f9b3p-1', '-0x1.09b6834d63ecep-4', '0x1.0f5a4442167d8p-6', '0x1.0e46cea122229p-2', '0x1.7c6c7e89bf9ddp-4', '-0x1.57809b6387719p-3', '0x1.65d0fb6920c25p-4', '-0x1.f03de339d01ccp-3', '0x1.b674fb1ec7d92p-2', '0x1.03e4fdac1a223p-4', '-0x1.4cc065038ad6dp-4', '-0x1.263f867c1fee2p-2', '-0x1.e0a4a7e8d2072p-4'],
    ('measured with conditions', False): ['0x1.50367c08a059ap-5', '0x1.ba1819ac38365p-10', '0x1.9ebc4b6689a35p-7', '0x1.3b6816253510fp-2', '0x1.447ddbf030c11p-10', '0x1.ed8d581bcb683p-6', '0x1.9e0bb0591f811p-4', '0x1.10381c0d8b8d5p-8', '0x0.0p+0', '0x0.0p+0', '0x1.61579309a2035p-8', '0x1.0cb7833010fd8p-3', '0x0.0p+0', '0x0.0p+0', '0x1.656ee5a6491c1p-2', '0x1.d5ff4e9c10aa2p-7'],
    ('measured with conditions', True): ['0x1.50367c08a059ap-5', '0x1.ba1819ac38365p-10', '0x1.9ebc4b6689a35p-7', '0x1.3b6816253510fp-2', '0x1.447ddbf030c11p-10', '0x1.ed8d581bcb683p-6', '0x1.9e0bb0591f811p-4', '0x1.10381c0d8b8d5p-8', '0x0.0p+0', '0x0.0p+0', '0x1.61579309a2035p-8', '0x1.0cb7833010fd8p-3', '0x0.0p+0', '0x0.0p+0', '0x1.656ee5a6491c1p-2', '0x1.d5ff4e9c10aa2p-7'],
    ('sub-circuits', False): ['0x1.756da1be28133p-3', '0x1.b4a9b6dce208cp-9', '0x1.3b7ddb1aa2de4p-2', '0x1.8a5f330cfe285p-11', '0x1.ccfda7052f076p-5', '0x1.1f8dbc834c387p-10', '0x1.9fc9ca9b7fbdep-2', '0x1.589e1e2889d5fp-5'],
    ('sub-circuits', True): ['0x1.756da1be28133p-3', '0x1.b4a9b6dce208cp-9', '0x1.3b7ddb1aa2de4p-2', '0x1.8a5f330cfe285p-11', '0x1.ccfda7052f076p-5', '0x1.1f8dbc834c387p-10', '0x1.9fc9ca9b7fbdep-2', '0x1.589e1e2889d5fp-5'],
    ('independent groups', False): '106d92859cc765518bf114ffe9beb256cb4a5370cc9a04252498c4412f5f67ea',
    ('independent groups', True): 'd30f54439af39690a17183aabeb379b5291dedebb1d8f6c3423b45280edfff2b',
    ('deep, 12 qubits', False): '989e0979b0308ba42fa42d31a2b3d6230a72b14a6eb5f8fd812324f48ae5792d',
    ('deep, 12 qubits', True): '989e0979b0308ba42fa42d31a2b3d6230a72b14a6eb5f8fd812324f48ae5792d',
    ('deep, 20 qubits', False): '7e45abcd7cb5c49c2e195dccb68811e9ef8ee3cde96181d9f119e741e1096b46',
    ('deep, 20 qubits', True): '7e45abcd7cb5c49c2e195dccb68811e9ef8ee3cde96181d9f119e741e1096b46',
}


@pytest.mark.parametrize("parallel", [False, True], ids=["sequential", "parallel"])
@pytest.mark.parametrize("name", list(CIRCUITS))
def test_results_are_pinned_to_the_bit(name, parallel):
    assert fingerprint(pinned_vector(CIRCUITS[name](), parallel)) == GOLDEN[(name, parallel)]


if __name__ == "__main__":
    for name, make in CIRCUITS.items():
        for parallel in (False, True):
            print(f"    ({name!r}, {parallel}): {fingerprint(pinned_vector(make(), parallel))!r},", file=sys.stdout)
