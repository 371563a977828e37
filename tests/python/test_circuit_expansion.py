"""How a circuit graph becomes time steps of gate units."""

import math

import pytest
import tessel_graph_probe as probe

from tessel import Circuit, Definition, capsule


def steps_of(circuit, graph=None, qubits=None, clbits=None):
    """Each step as a list of (name, qubit, qubit2); also the raw circuit."""
    graph = graph or circuit.to_graph()
    c = capsule(graph)
    built = probe.build_circuit(c, probe.circuit_vertices(c),
                                circuit.num_qubits if qubits is None else qubits,
                                circuit.num_clbits if clbits is None else clbits)
    steps = [[(u["name"], u["qubit"], u["qubit2"]) for u in layer["units"]] for layer in built["layers"]]
    return steps, built


def units_named(built, name):
    return [u for layer in built["layers"] for u in layer["units"] if u["name"] == name]


NO = 65535

PLACEMENTS = [
    ("empty", lambda c: c, 2,
     [[("I", 0, NO), ("I", 1, NO)]]),
    ("one gate", lambda c: c.h(0), 2,
     [[("H", 0, NO), ("I", 1, NO)]]),
    ("gate then cnot", lambda c: c.h(0).cnot(0, 1), 2,
     [[("H", 0, NO), ("I", 1, NO)], [("CNOT", 0, 1)]]),
    # The CNOT is stored in the longer timeline (qubit 1) and lands after it.
    ("cnot after a longer timeline", lambda c: c.x(1).x(1).cnot(0, 1), 2,
     [[("I", 0, NO), ("X", 1, NO)], [("I", 0, NO), ("X", 1, NO)], [("CNOT", 0, 1)]]),
    # A measurement is a barrier; the measured qubit leaves the later steps.
    ("measure barrier", lambda c: c.h(0).x(1).measure(0, 0).x(1), 2,
     [[("H", 0, NO), ("X", 1, NO)], [("MEASURE", 0, NO), ("I", 1, NO)], [("X", 1, NO)]]),
    # The second measurement writes the bit that the conditional X, written
    # before it, reads: it waits for the X's step.
    ("measure after an earlier reader of its bit",
     lambda c: c.x(0).h(1).measure(0, 0).x(2, condition=([1, 0], "==", 1)).measure(1, 1), 3,
     [[("X", 0, NO), ("H", 1, NO), ("I", 2, NO)], [("MEASURE", 0, NO), ("I", 1, NO), ("I", 2, NO)],
      [("I", 1, NO), ("X", 2, NO)], [("MEASURE", 1, NO), ("I", 2, NO)]]),
    ("gates on disjoint qubits share a step", lambda c: c.h(0).cnot(1, 2).x(0), 3,
     [[("H", 0, NO), ("CNOT", 1, 2)], [("X", 0, NO), ("I", 1, NO), ("I", 2, NO)]]),
    ("toffoli fills the other timelines", lambda c: c.x(0).ccx(1, 2, 0).h(2), 3,
     [[("X", 0, NO), ("I", 1, NO), ("I", 2, NO)], [("CCX", 1, 2)], [("I", 0, NO), ("I", 1, NO), ("H", 2, NO)]]),
]


@pytest.mark.parametrize("name,build,qubits,expected", PLACEMENTS, ids=[p[0] for p in PLACEMENTS])
def test_gates_land_in_the_first_free_step(name, build, qubits, expected):
    circuit = build(Circuit(qubits, 2))
    steps, built = steps_of(circuit)
    assert steps == expected
    assert built["circuit_number"] == len(expected)
    assert built["qubit_number"] == qubits
    # Every live qubit is covered once per step.
    live = qubits
    for layer in built["layers"]:
        assert layer["qubit_sum"] == live
        live -= layer["measure_count"]


def test_multi_qubit_measure_waits_for_its_longest_timeline():
    c = Circuit(3, 2)
    c.x(0).x(0).x(0).x(1).measure([0, 1], [1, 0])
    steps, built = steps_of(c)
    assert steps[3] == [("MEASURE", 0, NO), ("MEASURE", 1, NO), ("I", 2, NO)]
    measures = units_named(built, "MEASURE")
    assert [(u["qubit"], u["clbit"]) for u in measures] == [(0, 1), (1, 0)]
    assert built["layers"][3]["measure_count"] == 2
    assert built["layers"][4:] == []  # nothing placed after it


def test_measurement_is_a_barrier_for_what_follows_it():
    # The conditional H follows the measurement in every topological order.
    c = Circuit(2, 1)
    c.x(0).x(0).measure(0, 0).h(1, condition=(0, "==", 1))
    steps, _ = steps_of(c)
    assert steps == [[("X", 0, NO), ("I", 1, NO)], [("X", 0, NO), ("I", 1, NO)],
                     [("MEASURE", 0, NO), ("I", 1, NO)], [("H", 1, NO)]]


def test_registers_number_ids_in_declaration_order():
    c = Circuit([2, 1])
    c.x(2)
    g = c.to_graph()
    second = g.vs.find(name="q2_1").index
    g.vs[second]["name"] = "q5_1"
    x = g.vs.find(name="X")
    x["qubits"] = [5]
    g.es[g.incident(x.index, mode="in")[0]]["qubit"] = 5
    steps, _ = steps_of(c, g)
    assert ("X", 2, NO) in steps[0]


@pytest.mark.parametrize("radians,angle", [
    (-math.pi / 2, -90.0), (math.pi / 2, 90.0), (3 * math.pi / 2, 270.0), (5 * math.pi, 180.0), (4 * math.pi, 0.0),
])
def test_parameters_become_degrees(radians, angle):
    c = Circuit(1)
    c.rx(0, radians)
    _, built = steps_of(c)
    assert units_named(built, "Rx")[0]["angle"] == pytest.approx(angle, abs=1e-9)


def test_two_qubit_gates_ignore_parameters_and_plain_ones_carry_none():
    c = Circuit(2)
    c.cnot(0, 1).h(0)
    g = c.to_graph()
    g.vs.find(name="CNOT")["params"] = [1.0]
    _, built = steps_of(c, g)
    assert units_named(built, "CNOT")[0]["angle"] == -1.0
    assert units_named(built, "H")[0]["angle"] == -1.0


def test_gate_condition_reads_local_classical_bits_in_order():
    c = Circuit(1, [1, 2])
    c.x(0, condition=([2, 0], "<=", 2))
    _, built = steps_of(c)
    assert units_named(built, "X")[0]["condition"] == ([2, 0], 4, 2)


def test_call_condition_covers_the_whole_body_and_nested_calls():
    inner = Definition("inner", qubits=1)
    inner.x(0, condition=(1, "==", 0))  # overridden by the call's condition
    outer = Definition("outer", qubits=2)
    outer.h(0).call(inner, [1])
    c = Circuit(2, 2)
    c.call(outer, [1, 0], condition=([0], "!=", 1))
    _, built = steps_of(c)
    assert units_named(built, "H")[0]["qubit"] == 1
    assert units_named(built, "X")[0]["qubit"] == 0
    for name in ("H", "X"):
        assert units_named(built, name)[0]["condition"] == ([0], 1, 1)


def test_nested_calls_map_qubits_and_values_through_every_level():
    inner = Definition("inner", qubits=1, params=2)
    inner.rz(0, inner.param(lambda a, b: a - b, 1, 0))
    inner.ry(0, inner.all_params(lambda values: sum(values)))
    outer = Definition("outer", qubits=2, params=1)
    outer.call(inner, [1], [outer.param(0), outer.param(lambda v: 2 * v, 0)])
    c = Circuit(3)
    c.call(outer, [2, 0], [math.pi / 4])
    _, built = steps_of(c)
    rz, = units_named(built, "Rz")
    ry, = units_named(built, "Ry")
    assert (rz["qubit"], ry["qubit"]) == (0, 0)
    assert rz["angle"] == pytest.approx(45.0)   # pi/2 - pi/4
    assert ry["angle"] == pytest.approx(135.0)  # pi/4 + pi/2


def test_measure_in_a_definition_is_a_barrier_writing_its_classical_bits():
    body = Definition("readout", qubits=2)
    body.measure([1, 0], [1, 0])
    c = Circuit(3, 2)
    c.h(0).call(body, [0, 1]).x(2, condition=(1, "==", 1))
    steps, built = steps_of(c)
    measures = units_named(built, "MEASURE")
    assert sorted((u["qubit"], u["clbit"]) for u in measures) == [(0, 0), (1, 1)]
    assert steps[1] == [("MEASURE", 0, NO), ("MEASURE", 1, NO), ("I", 2, NO)]
    assert steps[2] == [("X", 2, NO)]


def test_print_matches_the_console_format_byte_for_byte():
    c = Circuit(2)
    c.h(0).cnot(0, 1)
    g = c.to_graph()
    text = probe.circuit_text(capsule(g), probe.circuit_vertices(capsule(g)), 2, 0)
    assert text == (
        '{\n "circuit number" : 2,\n "qubit number" : 2,\n "circuit" : [{\n "circuit unit" : [{\n'
        ' "gate name" : "H",\n "qubit" : 0,\n "qubit2" : 65535,\n "angle" : -1\n}, {\n'
        ' "gate name" : "I",\n "qubit" : 1,\n "qubit2" : 65535,\n "angle" : -1\n}]\n}, {\n'
        ' "circuit unit" : [{\n "gate name" : "CNOT",\n "qubit" : 0,\n "qubit2" : 1,\n "angle" : -1\n}]\n}]\n}')


def test_print_of_empty_steps_angles_and_unescaped_names():
    empty = Circuit(0)
    g = empty.to_graph()
    assert probe.circuit_text(capsule(g), [], 0, 0) == (
        '{\n "circuit number" : 1,\n "qubit number" : 0,\n "circuit" : [{\n "circuit unit" : []\n}]\n}')

    c = Circuit(1)
    c.rz(0, math.pi / 4).rx(0, math.radians(123.4567)).ry(0, math.radians(1e-5))
    g = c.to_graph()
    text = probe.circuit_text(capsule(g), probe.circuit_vertices(capsule(g)), 1, 0)
    assert [line for line in text.splitlines() if "angle" in line] == [
        ' "angle" : 45', ' "angle" : 123.457', ' "angle" : 1e-05']


@pytest.mark.parametrize("name,expected", [
    ("q0_3", (True, 0, 3)), ("c1_2", (False, 1, 2)), ("q__4__2_", (True, 4, 2)), ("x0_1_9", (False, 0, 1)),
])
def test_register_names(name, expected):
    assert probe.register_name(name) == expected


@pytest.mark.parametrize("name", ["", "q", "q5", "q_5_", "None", "q99999999999_1", "q2147483647_2",
                                  "q-1_2", "qx_2", "q7abc_2z", "q0_+2", "q0_2z"])
def test_malformed_register_names_are_refused(name):
    with pytest.raises(RuntimeError, match="register name"):
        probe.register_name(name)
