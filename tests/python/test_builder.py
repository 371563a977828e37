"""The circuit builder produces graphs in the shape the backends read."""

import pytest

from tessel import BasicSimulator, Circuit, Definition


def incoming(graph, vertex, attribute):
    edges = sorted(graph.incident(vertex, mode="in"))
    return [graph.es[e][attribute] for e in edges if graph.es[e][attribute] is not None]


def test_registers_and_bits():
    g = Circuit(qubits=[2, 1], clbits=2).to_graph()
    assert (g["qnum"], g["cnum"]) == (3, 2)
    registers = [v["name"] for v in g.vs if v["type"] == 4]
    assert registers == ["q0_2", "q2_1", "c0_2"]
    assert [v["type"] for v in g.vs].count(5) == 3
    assert [v["type"] for v in g.vs].count(6) == 2
    assert all(g.degree(v, mode="in") == 1 for v in g.vs if v["type"] in (5, 6))


def test_gates_measurements_and_conditions():
    c = Circuit(qubits=2, clbits=2)
    c.rx(1, 0.5).cnot(1, 0).measure([1, 0], [0, 1]).x(0, condition=([1, 0], "<=", 2))
    g = c.to_graph()
    rx, cnot, measure, x = (g.vs.find(name=n).index for n in ("Rx", "CNOT", "MEASURE", "X"))
    assert (g.vs[rx]["type"], g.vs[rx]["qubits"], g.vs[rx]["params"]) == (0, [1], [0.5])
    assert g.vs[cnot]["params"] is None
    assert incoming(g, cnot, "qubit") == [1, 0]          # control first
    assert incoming(g, measure, "qubit") == [1, 0]
    assert incoming(g, measure, "clbit") == [0, 1]
    assert (g.vs[x]["cmp"], g.vs[x]["constant"]) == (4, 2)
    assert incoming(g, x, "conbit") == [1, 0]
    order = g.topological_sorting()
    assert order.index(measure) < order.index(x)


def test_definitions_and_calls():
    inner = Definition("inner", qubits=1, params=1)
    inner.rz(0, inner.all_params(lambda values: values[0] * 2))
    outer = Definition("outer", qubits=2, params=2)
    outer.ry(1, outer.param(lambda a, b: a + b, 1, 0)).call(inner, [1], [outer.param(0)]).cnot(0, 1)
    c = Circuit(qubits=3)
    c.call(outer, [2, 0], [0.25, 0.5])
    g = c.to_graph()

    call = next(v for v in g.vs if v["type"] == 1 and v["name"] == "outer")
    assert (call["qubits"], call["params"]) == ([2, 0], [0.25, 0.5])
    root = g.vs.find(**{"def": "outer"}).index
    body = set(g.subcomponent(root, mode="out")) - {root}
    ry = g.vs.find(name="Ry")
    assert ry.index in body and ry["type"] == 3 and ry["qubits"] == [1] and ry["pindex"] == [1, 0]
    assert ry["params"][0](0.5, 0.25) == 0.75
    nested = next(g.vs[v] for v in body if g.vs[v]["type"] == 1)
    assert (nested["name"], nested["qubits"], nested["pindex"]) == ("inner", [1], [0])
    assert g.vs.find(name="Rz")["pindex"] == [-1]
    assert incoming(g, g.vs.find(name="Ry").index, "qubit") == [1]


def test_a_conditional_call_on_a_bit_its_body_reads_makes_no_loop():
    # The call's condition and its body both read bit 0: the call is ordered
    # once after the measurement that writes it, with no edge to itself.
    body = Definition("flip_if_set", qubits=2)
    body.x(1, condition=(0, "==", 1))
    c = Circuit(qubits=2, clbits=1)
    c.x(0).measure([0], [0]).call(body, [0, 1], condition=(0, "==", 1))
    g = c.to_graph()
    assert all(e.source != e.target for e in g.es)
    assert c.run(BasicSimulator()).probabilities == {"11": 1.0}


def test_a_run_sees_what_was_added_since_the_last_run():
    # The graph a run makes is kept for the next run only while neither the
    # circuit nor a definition it calls has changed.
    flip = Definition("flip", qubits=1)
    c = Circuit(qubits=2)
    c.call(flip, [0])
    assert c.run(BasicSimulator()).probabilities == {"00": 1.0}
    flip.x(0)
    assert c.run(BasicSimulator()).probabilities == {"10": 1.0}
    c.x(1)
    assert c.run(BasicSimulator()).probabilities == {"11": 1.0}
    assert c.run(BasicSimulator()).probabilities == {"11": 1.0}
    assert c.to_graph() is not c.to_graph()


@pytest.mark.parametrize("build, error", [
    (lambda c: c.h(3), IndexError),
    (lambda c: c.cnot(1, 1), ValueError),
    (lambda c: c.measure([0, 1], [0]), ValueError),
    (lambda c: c.x(0, condition=([5], "==", 1)), IndexError),
    (lambda c: c.x(0, condition=([0], "=", 1)), ValueError),
    (lambda c: c.rx(0, "half"), TypeError),
    (lambda c: c.call(Definition("d", qubits=2), [0]), ValueError),
    (lambda c: c.measure_all(), ValueError),  # 3 qubits, 1 classical bit
    (lambda c: c.barrier(0, 3), IndexError),
])
def test_bad_operations_are_refused(build, error):
    with pytest.raises(error):
        build(Circuit(qubits=3, clbits=1))


@pytest.mark.parametrize("condition, shown", [
    (([0], "==", 2), r"\[0\] == 2 can never hold: classical bits \[0\] read as a number from 0 to 1"),
    (([1, 0], 0, 4), r"\[1, 0\] == 4 can never hold: .* from 0 to 3"),
    (([0, 1], "<", 0), r"\[0, 1\] < 0 can never hold: .* from 0 to 3"),
    (([0, 1], ">", 3), r"\[0, 1\] > 3 can never hold"),
    (([0, 1, 2], ">=", 8), r"\[0, 1, 2\] >= 8 can never hold: .* from 0 to 7"),
    (([0], "==", -1), r"\[0\] == -1 compares with a negative constant: .* from 0 to 1"),
    ((1, ">", -1), r"\[1\] > -1 compares with a negative constant"),
    (([0, 1], "!=", -3), r"negative constant: classical bits \[0, 1\] read as a number from 0 to 3"),
])
def test_conditions_that_can_never_hold_are_refused_at_the_call(condition, shown):
    for builder in (Circuit(qubits=2, clbits=3), Definition("d", qubits=2)):
        before = len(builder._record.vertices)
        for apply in (lambda b: b.x(0, condition=condition), lambda b: b.swap(0, 1, condition=condition)):
            with pytest.raises(ValueError, match=shown):
                apply(builder)
        assert len(builder._record.vertices) == before   # nothing of the refused gates is kept


@pytest.mark.parametrize("comparison, constant, value", [
    ("==", 3, 3), ("!=", 9, 0), ("<", 1, 0), ("<", 9, 3), ("<=", 0, 0), (">", 2, 3), (">=", 3, 3),
])
def test_conditions_at_the_edge_of_the_bits_range_act(comparison, constant, value):
    c = Circuit(qubits=3, clbits=2)
    for q in (0, 1):
        if value >> (1 - q) & 1:
            c.x(q)
    c.measure([0, 1], [0, 1]).x(2, condition=([0, 1], comparison, constant))
    assert c.run(BasicSimulator(), mqubits=[2]).probabilities == {"1": 1.0}


def test_two_definitions_with_one_name_are_refused():
    c = Circuit(qubits=1)
    c.call(Definition("same", qubits=1), [0])
    with pytest.raises(ValueError, match="same"):
        c.call(Definition("same", qubits=1), [0])


@pytest.mark.parametrize("name,qubits,params,message", [
    ("H", [0], [0.5], "H takes no parameters, but is given 1"),
    ("CNOT", [0, 1], [1.0], "CNOT takes no parameters"),
    ("CCX", [0, 1, 2], [1.0, 2.0], "CCX takes no parameters, but is given 2"),
    ("MEASURE", [0], [1.0], "MEASURE takes no parameters"),
    ("Rx", [0], [], "Rx takes exactly one angle, but is given 0"),
    ("P", [0], [0.1, 0.2], "P takes exactly one angle, but is given 2"),
])
def test_table_gates_take_their_number_of_parameters(name, qubits, params, message):
    c = Circuit(qubits=3)
    d = Definition("d", qubits=3, params=1)
    for builder, values in ((c, params), (d, [d.param(0)] * len(params))):
        with pytest.raises(ValueError, match=message):
            builder.gate(name, qubits, values)
    assert c.to_graph().vcount() == 4  # nothing was appended
    c.gate("G", [0, 1], [1.0, 2.0])  # other names pass to the backend as they are


def test_measure_all_and_barrier():
    c = Circuit(qubits=2, clbits=3)
    c.h(0).barrier().barrier([0, 1]).cnot(0, 1).measure_all()
    g = c.to_graph()
    assert [v["name"] for v in g.vs if v["type"] == 0] == ["H", "CNOT", "MEASURE"]
    measure = g.vs.find(name="MEASURE").index
    assert (g.vs[measure]["qubits"], incoming(g, measure, "clbit")) == ([0, 1], [0, 1])
