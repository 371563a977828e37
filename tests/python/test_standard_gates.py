"""The standard gate names are exact products of the table gates: each
builder method's gates, multiplied as ideal matrices, give the textbook
matrix, in circuits and (with Params) in definition bodies."""

import numpy as np
import pytest

from graph_reading import body, evaluate
from state_reference import CONTROLLED, FIXED, rotation
from tessel import BasicSimulator, Circuit, Definition
from textbook_gates import GATES, controlled, embed, equal_up_to_phase, matrix

VALUES = [0.7, -1.3, 2.1, 0.4]
# Every textbook name the builder has a method of, with how many qubits and values it takes.
METHODS = sorted((name, qubits, params) for name, (params, qubits, _) in GATES.items() if hasattr(Circuit, name))


def operands(count):
    """Qubits in a shuffled order, so that a role mixed up shows."""
    return [count - 1] + list(range(count - 1))


def table_matrix(name, qubits, params, count):
    """The ideal matrix of a table gate (not the engine's rounded constants)."""
    if name in CONTROLLED:
        return embed(controlled(CONTROLLED[name], len(qubits) - 1), qubits, count)
    return embed(rotation(name, params[0]) if params else FIXED[name], qubits, count)


def gates_of(graph, body_of=None, values=()):
    """(name, qubits, params) of the circuit's gates, or of a definition body
    evaluated with the given call values, in the order they were appended."""
    if body_of is None:
        return [(v["name"], v["qubits"], v["params"] or []) for v in graph.vs if v["type"] == 0]
    return [(graph.vs[u]["name"], graph.vs[u]["qubits"],
             evaluate(graph.vs[u]["params"], graph.vs[u]["pindex"], values)) for u in body(graph, body_of)]


def matrix_of(gates, count):
    total = np.eye(2 ** count, dtype=complex)
    for name, qubits, params in gates:
        total = table_matrix(name, qubits, params, count) @ total
    return total


@pytest.mark.parametrize("name,qubits,params", METHODS, ids=[m[0] for m in METHODS])
def test_each_decomposition_is_its_textbook_matrix(name, qubits, params):
    values = VALUES[:params]
    c = Circuit(qubits)
    getattr(c, name)(*operands(qubits), *values)
    top = gates_of(c.to_graph())
    expected = embed(matrix(name, values), operands(qubits), qubits)
    assert equal_up_to_phase(matrix_of(top, qubits), expected, 1e-12)

    # The same method in a definition body, its angles the call's values:
    # the backends then compute the very same numbers, bit for bit.
    d = Definition("d", qubits, params)
    getattr(d, name)(*operands(qubits), *[d.param(i) for i in range(params)])
    caller = Circuit(qubits)
    caller.call(d, list(range(qubits)), values)
    assert gates_of(caller.to_graph(), "d", values) == top


def test_zero_angles_of_u3_leave_out_their_factor_but_still_check_operands():
    c = Circuit(2, 1)
    c.u3(0, 0.0, 0.5, 0).u3(1, 0, 0, 0)
    assert gates_of(c.to_graph()) == [("P", [0], [0.5])]
    with pytest.raises(IndexError):
        c.u3(5, 0, 0, 0)
    with pytest.raises(IndexError):
        c.u2(0, 0, 0, condition=(3, "==", 1))


def test_condition_covers_every_gate_of_a_standard_gate():
    c = Circuit(2, 1)
    c.cu3(0, 1, 0.3, 0.2, 0.1, condition=(0, "==", 1))
    g = c.to_graph()
    gates = [v for v in g.vs if v["type"] == 0]
    assert len(gates) == 8 and all((v["cmp"], v["constant"]) == (0, 1) for v in gates)


@pytest.mark.parametrize("name,qubits,params", METHODS, ids=[m[0] for m in METHODS])
def test_standard_gates_run_on_the_simulator_as_their_textbook_matrices(name, qubits, params):
    # From a state that is not a basis state, with a spectator qubit; the
    # engine's rounded constants (pi, sqrt 2) leave about 1e-10 per gate.
    count = qubits + 1
    c = Circuit(count)
    state = np.zeros(2 ** count, dtype=complex)
    state[0] = 1
    for q in range(count):
        c.ry(q, 0.3 + 0.4 * q)
        state = embed(matrix("ry", [0.3 + 0.4 * q]), [q], count) @ state
    getattr(c, name)(*operands(qubits), *VALUES[:params])
    state = embed(matrix(name, VALUES[:params]), operands(qubits), count) @ state
    result = c.run(BasicSimulator())
    assert equal_up_to_phase(np.array(result.states), state, 1e-9)


def test_cy_is_controlled_y_and_ycon_is_not():
    cy, ycon = (matrix_of(gates_of(c.to_graph()), 2) for c in (Circuit(2).cy(0, 1), Circuit(2).ycon(0, 1)))
    assert np.allclose(cy[2:, 2:], [[0, -1j], [1j, 0]], rtol=0, atol=1e-12)
    assert np.allclose(ycon[2:, 2:], [[0, -1], [1, 0]], rtol=0, atol=1e-12)
    assert not equal_up_to_phase(cy, ycon, 1e-6)  # they differ by a phase on the control's 1 only
