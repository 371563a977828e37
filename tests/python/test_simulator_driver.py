"""BasicSimulator.execute: options, vertex selection and what the Result holds."""

import math
import re

import pytest

from tessel import BasicSimulator, Circuit, capsule

CAST_ERROR = re.escape("Unable to cast Python instance to C++ type (#define PYBIND11_DETAILED_ERROR_MESSAGES")
HALF = 0.4999999999809753  # 1/1.4142135624 squared: H's fixed constant


def run(graph, **options):
    return BasicSimulator().execute(capsule(graph), options)


def bell(clbits=0):
    c = Circuit(2, clbits)
    c.h(0).cnot(0, 1)
    return c


def test_empty_options_run_sequentially_over_every_qubit():
    c = Circuit(3)
    c.x(1)
    result = run(c.to_graph())
    assert result.probabilities == {"010": 1.0}
    assert result.counts == {"010": 1024}
    assert [abs(a) for a in result.states] == [0, 0, 1, 0, 0, 0, 0, 0]


def test_bell_pair_probabilities_counts_and_state():
    result = run(bell().to_graph())
    assert result.probabilities == {"00": HALF, "11": HALF}
    assert result.counts == {"00": 512, "11": 512}
    assert result.states == pytest.approx([1 / math.sqrt(2), 0, 0, 1 / math.sqrt(2)], abs=1e-15)


def test_graph_without_register_vertices_keeps_the_all_zero_state():
    c = Circuit(3)
    c.x(0)
    g = c.to_graph()
    g.vs.find(name="q0_3")["type"] = 7
    result = run(g)
    assert result.probabilities == {"000": 1.0}
    assert result.counts == {"000": 1024}
    assert result.states == [1] + [0] * 7


def test_zero_qubits():
    result = run(Circuit(0).to_graph(), shots=10)
    assert (result.probabilities, result.counts, result.states) == ({"": 1.0}, {"": 10}, [1])


def test_vertices_outside_every_register_component_take_no_part():
    c = Circuit(2)
    c.x(0)
    g = c.to_graph()
    g.add_vertex(type=0, name="X", qubits=[1])
    assert run(g).probabilities == {"10": 1.0}


@pytest.mark.parametrize("options,probabilities,counts", [
    ({"shots": 0}, {"00": HALF, "11": HALF}, {}),
    ({"shots": 3}, {"00": HALF, "11": HALF}, {"00": 2, "11": 1}),
    ({"mqubits": (1,)}, {"0": HALF, "1": HALF}, {"0": 512, "1": 512}),
    ({"mqubits": [1, 0, 1]}, {"00": HALF, "11": HALF}, {"00": 512, "11": 512}),
    ({"mqubits": {5}}, {"": 2 * HALF}, {"": 1024}),  # within 1e-10 of 1: not corrected
    ({"parallel": None, "print_circuit": None}, {"00": HALF, "11": HALF}, {"00": 512, "11": 512}),
])
def test_options(options, probabilities, counts):
    result = run(bell().to_graph(), **options)
    assert result.probabilities == pytest.approx(probabilities, abs=1e-15)
    assert result.counts == counts


def test_mqubits_select_qubits_in_ascending_order():
    c = Circuit(3)
    c.x(0)
    assert run(c.to_graph(), mqubits=[2, 0, 2]).probabilities == {"10": 1.0}


@pytest.mark.parametrize("options,error,match", [
    ({"parallel": "yes"}, RuntimeError, CAST_ERROR),
    ({"print_circuit": []}, RuntimeError, CAST_ERROR),
    ({"shots": 10.0}, RuntimeError, CAST_ERROR),
    ({"mqubits": [0, "1"]}, RuntimeError, CAST_ERROR),
    ({"mqubits": 5}, TypeError, ""),
])
def test_option_values_that_do_not_convert(options, error, match):
    with pytest.raises(error, match=match):
        run(bell().to_graph(), **options)


def test_bad_shots_are_reported_after_the_circuit_is_printed(capfd):
    with pytest.raises(RuntimeError, match=CAST_ERROR):
        run(bell().to_graph(), print_circuit=True, shots=10.0)
    assert '"gate name" : "CNOT"' in capfd.readouterr().out


def test_execute_takes_a_capsule_and_a_dict():
    g = bell().to_graph()
    with pytest.raises(TypeError, match="incompatible function arguments"):
        BasicSimulator().execute(capsule(g), [])
    with pytest.raises(TypeError, match="incompatible function arguments"):
        BasicSimulator().execute(g, {})


PRINTED_BELL = (
    '{\n "circuit number" : 2,\n "qubit number" : 2,\n "circuit" : [{\n "circuit unit" : [{\n'
    ' "gate name" : "H",\n "qubit" : 0,\n "qubit2" : 65535,\n "angle" : -1\n}, {\n'
    ' "gate name" : "I",\n "qubit" : 1,\n "qubit2" : 65535,\n "angle" : -1\n}]\n}, {\n'
    ' "circuit unit" : [{\n "gate name" : "CNOT",\n "qubit" : 0,\n "qubit2" : 1,\n "angle" : -1\n}]\n}]\n}\n')


@pytest.mark.parametrize("parallel", [False, True])
def test_print_circuit_writes_each_circuit_once(capfd, parallel):
    run(bell().to_graph(), print_circuit=True, parallel=parallel)
    assert capfd.readouterr().out == PRINTED_BELL

    c = Circuit([2, 1])
    c.h(0).cnot(0, 1).x(2)
    run(c.to_graph(), print_circuit=True, parallel=parallel)
    out = capfd.readouterr().out
    if parallel:  # one text per group, in either order
        assert PRINTED_BELL in out and out.count('"circuit number"') == 2
    else:
        assert out.count('"circuit number"') == 1 and '"qubit number" : 3' in out


def test_without_print_nothing_is_written(capfd):
    run(bell().to_graph())
    assert capfd.readouterr().out == ""
