"""Conversion of circuit graphs into the NMR device's gate list and payload."""

import json
import math

import pytest

from tessel import Circuit, Definition, capsule
from tessel_graph_probe import nmr_payload


def payload(circuit_or_graph, **options):
    graph = circuit_or_graph.to_graph() if isinstance(circuit_or_graph, Circuit) else circuit_or_graph
    text, qnum = nmr_payload(capsule(graph), options)
    return text, qnum


def gates(circuit, **options):
    return json.loads(payload(circuit, **options)[0])["gates"]


def test_payload_text_byte_for_byte():
    c = Circuit(qubits=2)
    c.x90(0).cnot(0, 1)
    assert payload(c, mqubits=[0, 1]) == (
        '{"gates":[{"angle":0,"controlQubit":-1,"controlQubit2":-1,"delay":0,"qubitIndex":0,"timeslot":0,"type":"X90"},\n'
        '{"angle":0,"controlQubit":0,"controlQubit2":-1,"delay":0,"qubitIndex":1,"timeslot":1,"type":"CNOT"}],\n'
        '"measures":[0,1]}', 2)


@pytest.mark.parametrize("mqubits, ending", [
    (None, "}]}"),
    ([2], '}],\n"measures":[2]}'),
    ((1, 0, 1), '}],\n"measures":[1,0,1]}'),
])
def test_measures(mqubits, ending):
    c = Circuit(qubits=1)
    c.h(0)
    options = {} if mqubits is None else {"mqubits": mqubits}
    assert payload(c, **options)[0].endswith(ending)


@pytest.mark.parametrize("mqubits, error", [([], IndexError), (["a"], TypeError), (5, TypeError)])
def test_bad_measures(mqubits, error):
    c = Circuit(qubits=1)
    c.h(0)
    with pytest.raises(error):
        payload(c, mqubits=mqubits)


def test_a_qnum_far_above_the_qubits_in_use_costs_no_table_per_qubit():
    c = Circuit(qubits=2)
    c.x(0).cnot(0, 1)
    g = c.to_graph()
    g["qnum"] = 2**31 - 1
    text, qnum = payload(g)
    assert qnum == 2**31 - 1
    assert [gate["timeslot"] for gate in json.loads(text)["gates"]] == [0, 1]


def test_time_slots():
    c = Circuit(qubits=4)
    c.x(0).y(0).cnot(0, 1)      # slots 0, 1, then 2 for the pair
    c.h(2)                      # disjoint: slot 0
    c.h(3).h(3).h(3).h(3).h(3)  # qubit 3 busy up to slot 4
    c.ccx(1, 2, 3)              # next slots 3, 1, 5: takes 5
    c.z(1)                      # then every qubit of it is free at 6
    # The list follows a topological order; the slots do not depend on which.
    slots = sorted((g["type"], g["qubitIndex"], g["timeslot"]) for g in gates(c))
    assert slots == sorted([("X", 0, 0), ("Y", 0, 1), ("CNOT", 1, 2), ("H", 2, 0), ("CCX", 3, 5), ("Z", 1, 6)]
                           + [("H", 3, i) for i in range(5)])
    ccx = next(g for g in gates(c) if g["type"] == "CCX")
    assert (ccx["controlQubit"], ccx["controlQubit2"], ccx["qubitIndex"]) == (1, 2, 3)


@pytest.mark.parametrize("radians, degrees", [
    (3 * math.pi / 2, 270), (7 * math.pi / 2, 630), (-3 * math.pi, -540), (math.pi / 4, 45), (4 * math.pi, 0),
])
def test_angles_in_degrees(radians, degrees):
    c = Circuit(qubits=1)
    c.rz(0, radians)
    assert gates(c)[0]["angle"] == pytest.approx(degrees, abs=1e-9)


def test_parameters_that_carry_no_angle():
    c = Circuit(qubits=2)
    c.gate("Rx", [0], [0.5]).gate("CNOT", [0, 1]).gate("ZCON", [0, 1])
    g = c.to_graph()
    # The builder refuses these parameter counts: write them into the graph.
    g.vs.find(name="Rx")["params"] = []
    g.vs.find(name="CNOT")["params"] = [1.0]
    converted = json.loads(payload(g)[0])["gates"]
    assert [(x["type"], x["angle"]) for x in converted] == [("Rx", 0), ("CNOT", 0), ("ZCON", 0)]


def test_a_final_measure_is_sent_as_the_read_out():
    c = Circuit(qubits=3, clbits=3)
    c.h(0).cnot(0, 1).measure([0, 1], [0, 1]).x(2).measure(2, 2)
    assert sorted((x["type"], x["controlQubit"], x["qubitIndex"], x["timeslot"]) for x in gates(c)) == sorted([
        ("H", -1, 0, 0), ("CNOT", 0, 1, 1), ("MEASURE", 0, 1, 2), ("X", -1, 2, 0), ("MEASURE", -1, 2, 1)])


def test_calls_expand_in_place_through_nested_definitions():
    inner = Definition("inner", qubits=2, params=1)
    inner.rx(1, inner.all_params(lambda values: values[0] / 2)).cnot(0, 1)
    outer = Definition("outer", qubits=3, params=2)
    outer.h(2).call(inner, [2, 0], [outer.param(lambda a, b: a + b, 0, 1)])
    c = Circuit(qubits=3)
    c.x(1).call(outer, [1, 2, 0], [math.pi / 2, math.pi / 2]).z(0)
    converted = gates(c)
    assert [(x["type"], x["qubitIndex"], x["controlQubit"], x["timeslot"]) for x in converted] == [
        ("X", 1, -1, 0), ("H", 0, -1, 0), ("Rx", 1, -1, 1), ("CNOT", 1, 0, 2), ("Z", 0, -1, 3)]
    assert converted[2]["angle"] == pytest.approx(90)


def test_the_highest_definition_of_a_name_wins_and_definitions_stay_out():
    d = Definition("d", qubits=1)
    d.x(0)
    c = Circuit(qubits=1)
    c.call(d, [0])
    g = c.to_graph()
    other = Definition("d", qubits=1)
    other.y(0)
    first = g.vcount()
    g.add_vertices(2, attributes={"def": ["d", None], "name": ["d", "Y"], "type": [None, 3],
                                 "qubits": [None, [0]]})
    g.add_edge(first, first + 1, qubit=0)
    assert [x["type"] for x in json.loads(payload(g)[0])["gates"]] == ["Y"]


def test_a_circuit_without_gates_sends_an_empty_list():
    assert payload(Circuit(qubits=2)) == ('{"gates":[]}', 2)




def recursive_circuit():
    d = Definition("loop", qubits=1)
    d.x(0).call(d, [0])
    c = Circuit(qubits=1)
    c.call(d, [0])
    return c.to_graph()


def renamed_call():
    d = Definition("d", qubits=1)
    d.x(0)
    c = Circuit(qubits=1)
    c.call(d, [0])
    g = c.to_graph()
    g.vs.find(type=1)["name"] = "missing"
    return g


def body_position_outside():
    d = Definition("d", qubits=2)
    d.cnot(0, 1)
    c = Circuit(qubits=2)
    c.call(d, [0, 1])
    g = c.to_graph()
    g.es[max(g.incident(g.vs.find(name="CNOT", type=3).index, mode="in"))]["qubit"] = 2
    return g


def qubit_outside_the_circuit():
    c = Circuit(qubits=2)
    c.cnot(0, 1)
    g = c.to_graph()
    g.es[max(g.incident(g.vs.find(name="CNOT").index, mode="in"))]["qubit"] = 7
    return g


def circuit(qubits=2, clbits=1):
    def build(*steps):
        c = Circuit(qubits=qubits, clbits=clbits)
        for step in steps:
            step(c)
        return c.to_graph()
    return build


def ccx_on_four_edges():
    g = circuit(4)(lambda c: c.ccx(0, 1, 2))
    g.add_edge(1, g.vs.find(name="CCX").index, qubit=3)
    return g


def measured_in_a_call():
    d = Definition("d", qubits=1)
    d.measure(0, 0)
    c = Circuit(qubits=1, clbits=1)
    c.call(d, [0]).h(0)
    return c.to_graph()


def conditional_in_a_body():
    d = Definition("d", qubits=1)
    d.x(0, condition=(0, "==", 1))
    c = Circuit(qubits=1, clbits=1)
    c.call(d, [0])
    return c.to_graph()


def conditional_call():
    d = Definition("d", qubits=1)
    d.x(0)
    c = Circuit(qubits=1, clbits=1)
    c.call(d, [0], condition=(0, "==", 1))
    return c.to_graph()


@pytest.mark.parametrize("make, message", [
    (recursive_circuit, 'definition "loop" calls itself'),
    (renamed_call, 'call of "missing" .* has no definition'),
    (body_position_outside, "uses qubit position 2, but the call passes 2 qubits"),
    (qubit_outside_the_circuit, "Qubit 7 of gate \"CNOT\" .* is outside the circuit's 2 qubits"),
    # What the device cannot run: refused here, before any connection.
    (lambda: circuit()(lambda c: c.gate("G4", [0, 1])),
     '^Gate "G4" \\(vertex \\d+\\) is not one of the quantum computer\'s gates: I, H, X, .*, CCX and MEASURE\\.$'),
    (lambda: circuit()(lambda c: c.gate('X","evil":"1', [0])), 'Gate "X","evil":"1" .* is not one of'),
    (lambda: circuit()(lambda c: c.gate("CNOT", [0])), '"CNOT" .* is given 1 qubit, but acts on 2 qubits'),
    (ccx_on_four_edges, '"CCX" .* is given 4 qubits, but acts on 3 qubits'),
    (lambda: circuit()(lambda c: c.measure(0, 0).h(0)),
     '^Gate "H" .* acts on qubit 0 after its measurement, but the quantum computer measures only at the end\\.$'),
    (lambda: circuit()(lambda c: c.measure(1, 0).cnot(0, 1)), '"CNOT" .* acts on qubit 1 after its measurement'),
    (lambda: circuit()(lambda c: c.measure(0, 0).measure(0, 0)), '"MEASURE" .* acts on qubit 0 after its measurement'),
    (measured_in_a_call, '"H" .* acts on qubit 0 after its measurement'),
    (lambda: circuit(1)(lambda c: c.x(0, condition=(0, "==", 1))),
     '^Gate "X" \\(vertex 4\\) has a condition, and the quantum computer runs no conditional gates\\.$'),
    (conditional_call, '^The call of "d" \\(vertex 4\\) has a condition'),
    (conditional_in_a_body, '^Gate "X" \\(vertex \\d+\\) in "d" has a condition'),
])
def test_circuits_the_device_cannot_take(make, message):
    graph = make()
    with pytest.raises(RuntimeError, match=message):
        payload(graph)


def test_deep_nesting_converts_without_native_recursion(deeply_nested):
    _, graph = deeply_nested
    assert payload(graph) == ('{"gates":[{"angle":0,"controlQubit":-1,"controlQubit2":-1,"delay":0,'
                              '"qubitIndex":0,"timeslot":0,"type":"X"}]}', 1)
