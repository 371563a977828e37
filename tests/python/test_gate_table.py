"""The package's gate table is the simulator's catalogue, and every place in
the package that names table gates agrees with it: the builder's methods,
the OpenQASM spellings and the local task server's simulator."""

import math

import pytest

import tessel_graph_probe as probe
from tessel import BasicSimulator, Circuit
from tessel._program import read_program
from tessel.gate_table import GATES, MEASURE
from tessel.qasm.library import NATIVE_BY_QASM_NAME, NATIVE_DEFINITIONS, QASM_NAMES, QELIB1
from tessel.taskserver.simulator import simulate

CATALOGUE = probe.gate_catalogue()


def test_the_table_is_the_simulators_catalogue():
    *gates, last = CATALOGUE
    assert last == (MEASURE, 1, False)
    assert {name: (qubits, angle) for name, qubits, angle in gates} == GATES
    assert [name for name, _, _ in gates] == list(GATES)


@pytest.mark.parametrize("name", GATES)
def test_each_table_gate_has_a_builder_method_and_one_openqasm_name(name):
    qubits, takes_angle = GATES[name]
    params = [0.25] if takes_angle else []
    c = Circuit(qubits)
    getattr(c, name.lower())(*range(qubits), *params)
    [op] = read_program(c).operations
    assert (op.name, op.qubits, op.params) == (name, list(range(qubits)), params)

    # Written by qelib1's name, or by a definition the reader turns back.
    assert (name in QASM_NAMES) != (name in NATIVE_DEFINITIONS)
    if name in QASM_NAMES:
        known = QELIB1[QASM_NAMES[name]]
    else:
        native, known = NATIVE_BY_QASM_NAME[NATIVE_DEFINITIONS[name][0]]
        assert native == name
    assert (known.qubits, known.params) == (qubits, len(params))


@pytest.mark.parametrize("name, qubits, takes_angle", CATALOGUE[:-1])
def test_the_task_servers_simulator_gives_angles_to_the_rotations_only(name, qubits, takes_angle):
    operands = dict(zip(("controlQubit", "controlQubit2")[:qubits - 1], range(qubits - 1)))
    task = {"gates": [{"type": name, "angle": 30, "qubitIndex": qubits - 1, "timeslot": 0, **operands}]}
    c = Circuit(qubits).gate(name, range(qubits), [math.radians(30)] if takes_angle else [])
    expected = c.run(BasicSimulator()).probabilities
    assert simulate(task, qubits) == [expected.get(format(i, f"0{qubits}b"), 0.0) for i in range(2 ** qubits)]
