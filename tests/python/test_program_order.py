"""Measurements and the conditions that read their classical bits take
effect in program order, whatever step each lands in: checked against the
reference, which applies every operation strictly in the order written."""

import math

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from state_reference import can_hold, circuit_of, keyed, simulate
from tessel import BasicSimulator

MODES = pytest.mark.parametrize("parallel", [False, True], ids=["sequential", "parallel"])
HALF = 0.4999999999809753


def run(qubits, clbits, operations, parallel):
    graph = circuit_of(qubits, clbits, operations).to_graph()
    return BasicSimulator().execute(graph, {"parallel": parallel})


def assert_in_program_order(result, qubits, clbits, operations):
    probabilities, state = simulate(qubits, clbits, operations, simulator_constants=True)
    expected = keyed(probabilities, fold_residue=True)
    assert result.probabilities.keys() == expected.keys()
    for key, p in expected.items():
        assert abs(result.probabilities[key] - p) <= 1e-12, key
    if len(state):
        assert np.allclose(result.states, state, rtol=0, atol=1e-12)
    else:
        assert result.states == []


@MODES
@pytest.mark.parametrize("first, second, third", [(0, 1, 2), (2, 1, 0)], ids=["ascending", "descending"])
def test_a_condition_written_before_a_measurement_reads_the_earlier_value(first, second, third, parallel):
    # The condition reads c = 01 whichever way the qubits are numbered: X acts.
    operations = [("X", [first]), ("H", [second]), ("MEASURE", [first], [0]),
                  ("X", [third], ([1, 0], "==", 1)), ("MEASURE", [second], [1])]
    result = run(3, 2, operations, parallel)
    assert result.probabilities == {"101": HALF, "111": HALF}
    assert_in_program_order(result, 3, 2, operations)


@MODES
def test_measurements_that_rewrite_a_bit_between_its_readers(parallel):
    operations = [("H", [0]), ("MEASURE", [0], [0]), ("X", [1], (0, "==", 1)),
                  ("X", [3]), ("H", [2]), ("MEASURE", [3], [0]), ("Z", [2], (0, "==", 0)), ("H", [2]),
                  ("MEASURE", [1], [0]), ("X", [2], (0, "!=", 0))]
    assert_in_program_order(run(4, 1, operations, parallel), 4, 1, operations)


ONE_QUBIT = ["H", "X", "Y", "Z", "S", "T", "X90", "Sd"]
ROTATIONS = ["Rx", "Ry", "Rz", "P"]
COMPARISONS = ["==", "!=", "<", ">", "<=", ">="]


@st.composite
def interleaved_programs(draw):
    """Gates, measurements into bits that may be written again, and
    conditions on those bits, in any order."""
    qubits = draw(st.integers(2, 4))
    clbits = draw(st.integers(1, 3))
    live = list(range(qubits))
    operations = []
    for _ in range(draw(st.integers(1, 14))):
        if not live:
            break
        q = draw(st.sampled_from(live))
        kind = draw(st.sampled_from(["gate", "rotation", "cnot", "measure", "conditional", "conditional"]))
        if kind == "gate":
            operations.append((draw(st.sampled_from(ONE_QUBIT)), [q]))
        elif kind == "rotation":
            operations.append((draw(st.sampled_from(ROTATIONS)), [q], draw(st.integers(-8, 8)) * math.pi / 8))
        elif kind == "cnot" and len(live) > 1:
            operations.append(("CNOT", [q, draw(st.sampled_from([r for r in live if r != q]))]))
        elif kind == "measure":
            operations.append(("MEASURE", [q], [draw(st.integers(0, clbits - 1))]))
            live.remove(q)
        elif kind == "conditional":
            bits = draw(st.lists(st.integers(0, clbits - 1), min_size=1, max_size=clbits, unique=True))
            condition = (bits, draw(st.sampled_from(COMPARISONS)), draw(st.integers(0, 2 ** len(bits))))
            if can_hold(condition):
                operations.append((draw(st.sampled_from(["X", "H", "Y"])), [q], condition))
    return qubits, clbits, operations


@settings(max_examples=150, deadline=None, derandomize=True)
@given(interleaved_programs())
def test_random_programs_run_in_program_order(program):
    qubits, clbits, operations = program
    for parallel in (False, True):
        assert_in_program_order(run(qubits, clbits, operations, parallel), qubits, clbits, operations)
