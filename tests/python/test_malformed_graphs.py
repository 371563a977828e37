"""Malformed circuit graphs raise clear Python exceptions before anything is
simulated, in sequential and in parallel runs, and the interpreter goes on."""

import math
import os

import pytest

from tessel import NMR, BasicSimulator, Circuit, Definition, capsule


def run(graph, **options):
    if isinstance(graph, Circuit):
        graph = graph.to_graph()
    return BasicSimulator().execute(capsule(graph), options)


def vertex(g, name):
    return g.vs.find(name=name)


def incoming(g, name, attribute):
    """The incoming edges of the vertex `name` that carry `attribute`."""
    return [e for e in g.es.select(_target=vertex(g, name).index) if e[attribute] is not None]


def edit(circuit, change):
    g = circuit.to_graph()
    change(g)
    return g


def circuit(qubits=3, clbits=2, build=lambda c: c):
    return build(Circuit(qubits, clbits))


def set_attr(name, attribute, value):
    def change(g):
        vertex(g, name)[attribute] = value
    return change


def set_edges(name, attribute, values):
    def change(g):
        for e, value in zip(incoming(g, name, attribute), values):
            e[attribute] = value
    return change


def calling(definition, qubits=(0,), params=()):
    c = Circuit(3, 2)
    c.call(definition, list(qubits), list(params))
    return c


def one_gate(name="X", qubits=(0,), params=(), width=3):
    try:
        return circuit(width, build=lambda c: c.gate(name, list(qubits), list(params)))
    except ValueError:  # parameters the builder refuses for a table gate: write them into the graph
        built = circuit(width, build=lambda c: c.gate(name, list(qubits)))
        return edit(built, set_attr(name, "params", list(params)))


def recursive_pair():
    a, b = Definition("a", 1), Definition("b", 1)
    a.h(0).call(b, [0])
    b.call(a, [0])
    return calling(a)


def self_calling():
    a = Definition("a", 1)
    a.call(a, [0])
    return calling(a)


def body_measure():
    d = Definition("readout", 2)
    d.h(0).measure([0, 1], [0, 1])
    return calling(d, [0, 1])


def measure_in_conditional_call():
    d = Definition("m", 2)
    d.measure([0, 1], [0, 1])
    c = Circuit(3, 2)
    c.call(d, [0, 1], condition=(0, "==", 1))
    return c.to_graph()


def with_params(function):
    d = Definition("rot", 1, 1)
    d.rx(0, d.param(function, 0))
    return calling(d, [0], [0.5])


UNDECLARED = r"is not declared by any register"

# (id, graph, exception, message pattern)
CASES = [
    ("undeclared first qubit", edit(one_gate(), set_attr("X", "qubits", [7])), IndexError, "qubit 7 of vertex .* " + UNDECLARED),
    ("undeclared second qubit", edit(one_gate("CNOT", (0, 1)), set_attr("CNOT", "qubits", [0, 7])), IndexError, "qubit 7 " ),
    ("undeclared third qubit", edit(one_gate("CCX", (0, 1, 2)), set_attr("CCX", "qubits", [0, 1, 9])), IndexError, "qubit 9 "),
    ("undeclared measured qubit", edit(circuit(build=lambda c: c.measure([0, 1], [0, 1])),
                                       set_attr("MEASURE", "qubits", [0, 8])), IndexError, "qubit 8 "),
    ("undeclared call qubit", edit(calling(Definition("d", 1)), set_attr("d", "qubits", [6])), IndexError, "qubit 6 "),
    ("undeclared condition bit", edit(circuit(build=lambda c: c.x(0, condition=(1, "==", 1))),
                                      set_edges("X", "conbit", [5])), IndexError, "classical bit 5 .*" + UNDECLARED),
    ("undeclared measured bit", edit(circuit(build=lambda c: c.measure(0, 1)), set_edges("MEASURE", "clbit", [4])),
     IndexError, "classical bit 4 "),
    ("unknown gate", one_gate("RX", params=[1.0]), RuntimeError, r'unknown gate "RX" at vertex'),
    ("unknown gate named None", edit(one_gate(), set_attr("X", "name", None)), RuntimeError, r'unknown gate "None"'),
    ("cnot on one qubit", one_gate("CNOT"), RuntimeError, r'gate "CNOT" acts on 2 qubits, but is given 1 qubit'),
    ("cnot on one qubit with a parameter", one_gate("CNOT", params=[0.5]), RuntimeError, r'"CNOT" acts on 2 qubits'),
    ("ycon on one qubit", one_gate("YCON"), RuntimeError, r'"YCON" acts on 2 qubits'),
    ("zcon on one qubit with a parameter", one_gate("ZCON", params=[1.0]), RuntimeError, r'"ZCON" acts on 2'),
    ("ccx on one qubit with a parameter", one_gate("CCX", params=[1.0]), RuntimeError, r'"CCX" acts on 3 qubits'),
    ("ccx on two qubits", one_gate("CCX", (0, 1)), RuntimeError, r'"CCX" acts on 3 qubits, but is given 2'),
    ("one-qubit gate on two qubits", one_gate("H", (0, 1)), RuntimeError, r'"H" acts on 1 qubit, but is given 2'),
    ("four qubits", edit(one_gate("CCX", (0, 1, 2), width=4), set_attr("CCX", "qubits", [0, 1, 2, 3])),
     RuntimeError, r'"CCX" acts on 3 qubits, but is given 4'),
    ("no qubits", edit(one_gate(), set_attr("X", "qubits", [])), RuntimeError, r'"X" at vertex \d+ is given no qubits'),
    ("qubits None", edit(one_gate(), set_attr("X", "qubits", None)), RuntimeError, "is given no qubits"),
    ("same qubit twice", edit(one_gate("CNOT", (0, 1)), set_attr("CNOT", "qubits", [1, 1])), RuntimeError,
     "names qubit 1 twice"),
    ("angle that is not finite", one_gate("Rx", params=[math.inf]), RuntimeError, "is not a finite number"),
    ("call without definition", edit(calling(Definition("d", 1)), set_attr("d", "name", "nosuch")), RuntimeError,
     r'no definition named "nosuch" for the call at vertex'),
    ("definition calling itself", self_calling(), RuntimeError, r'definition "a" calls itself: a -> a'),
    ("definitions calling each other", recursive_pair(), RuntimeError, r'definition "a" calls itself: a -> b -> a'),
    ("qubit position outside the call", edit(calling(Definition("d", 1).x(0)), set_attr("X", "qubits", [3])),
     RuntimeError, r'\(in definition "d"\) uses qubit position 3, but its call passes 1 qubit'),
    ("negative qubit position", edit(calling(Definition("d", 1).x(0)), set_attr("X", "qubits", [-1])),
     RuntimeError, "uses qubit position -1"),
    ("measure in a body without classical bits", edit(body_measure(), set_edges("MEASURE", "clbit", [None, None])),
     RuntimeError, r"MEASURE at vertex \d+ \(in definition \"readout\"\) measures 2 qubits but has 0 classical bits"),
    ("measure with too few classical bits", edit(circuit(build=lambda c: c.measure([0, 1], [0, 1])),
                                                 set_edges("MEASURE", "clbit", [None])),
     RuntimeError, "measures 2 qubits but has 1 classical bit"),
    ("conditional measure", circuit(build=lambda c: c.h(1).measure(1, 1).measure(0, 0, condition=(1, "==", 1))),
     RuntimeError, "is conditional"),
    ("measure in a conditional call", measure_in_conditional_call(), RuntimeError, "is conditional"),
    ("rotation without its angle", edit(one_gate("Rx", params=[0.5]), set_attr("Rx", "params", None)), RuntimeError,
     r'^gate "Rx" at vertex \d+ needs an angle, but "params" gives none$'),
    ("phase with empty params", edit(one_gate("P", params=[0.5]), set_attr("P", "params", [])), RuntimeError,
     r'gate "P" at vertex \d+ needs an angle'),
    ("y rotation with params None", edit(one_gate("Ry", params=[0.5]), set_attr("Ry", "params", None)), RuntimeError,
     r'gate "Ry" at vertex \d+ needs an angle'),
    ("rotation in a body without its angle", edit(calling(Definition("d", 1).rz(0, 0.5)),
                                                  set_attr("Rz", "params", None)), RuntimeError,
     r'gate "Rz" at vertex \d+ \(in definition "d"\) needs an angle'),
    ("comparison code above 5", edit(circuit(build=lambda c: c.x(0, condition=(1, "==", 1))), set_attr("X", "cmp", 6)),
     RuntimeError, r"^the condition of vertex \d+ has comparison code 6; the codes are 0 to 5$"),
    ("negative comparison code", edit(circuit(build=lambda c: c.x(0, condition=(1, "==", 1))),
                                      set_attr("X", "cmp", -1)), RuntimeError, "has comparison code -1"),
    ("cmp without condition bits", edit(one_gate(), lambda g: vertex(g, "X").update_attributes(cmp=0, constant=1)),
     RuntimeError, r'^the condition of vertex \d+ has a "cmp" but no incoming edge with a "conbit" to read$'),
    ("gate name with a NUL", edit(one_gate(), set_attr("X", "name", "H\x00junk")), RuntimeError,
     r'^text with a NUL character: "name" of vertex \d+$'),
    ("call name with a NUL", edit(calling(Definition("d", 1).x(0)), set_attr("d", "name", "d\x00")), RuntimeError,
     r'NUL character: "name" of vertex \d+'),
    ("register name with a sign", edit(one_gate(), set_attr("q0_3", "name", "q-1_3")), RuntimeError,
     r'^register name "q-1_3" is not a letter, .* at vertex 0$'),
    ("self-loop", edit(one_gate(), lambda g: g.add_edge(vertex(g, "X").index, vertex(g, "X").index)),
     RuntimeError, r"^vertex \d+ has an edge to itself \(edge \d+\); a circuit graph has no loops$"),
    ("condition without constant", edit(circuit(build=lambda c: c.x(0, condition=(1, "==", 1))),
                                        set_attr("X", "constant", None)),
     RuntimeError, r'condition of vertex \d+ has a "cmp" but no "constant"'),
    ("register name with one piece", edit(one_gate(), set_attr("q0_3", "name", "q0")), RuntimeError,
     r'register name "q0" .* at vertex 0'),
    ("gate after its qubit was measured", circuit(build=lambda c: c.measure(0, 0).x(0)), RuntimeError,
     "^Qubit 0 has been measured.$"),
    ("parameter function without its value", edit(with_params(lambda v: v), set_attr("Rx", "pindex", None)),
     RuntimeError, r"^Something is wrong with callee parameters.$"),
    ("parameter function that raises", with_params(lambda v: 1 / 0), ZeroDivisionError, ""),
]


@pytest.mark.parametrize("parallel", [False, True], ids=["sequential", "parallel"])
@pytest.mark.parametrize("name,graph,error,match", CASES, ids=[c[0] for c in CASES])
def test_malformed_graph_raises_a_clear_error(name, graph, error, match, parallel):
    with pytest.raises(error, match=match):
        run(graph, parallel=parallel)
    # The interpreter and the module carry on.
    assert run(Circuit(1).x(0).to_graph(), parallel=parallel).probabilities == {"1": 1.0}


@pytest.mark.parametrize("name", ["gate name with a NUL", "self-loop"])
def test_the_device_backend_refuses_them_too_before_connecting(name):
    _, graph, error, match = next(c for c in CASES if c[0] == name)
    with pytest.raises(error, match=match):
        NMR().execute(graph, {})


# Graph-level faults; the counts "qnum" and "cnum" are read by sequential runs only.
GRAPH_CASES = [
    ("register beyond the qubit count", edit(one_gate(), lambda g: g.__setitem__("qnum", 2)), IndexError,
     r'register "q0_3" at vertex 0 needs local qubits 0 to 2, but the circuit has 2'),
    ("register beyond the classical bit count", edit(one_gate(), lambda g: g.__setitem__("cnum", 1)), IndexError,
     r'register "c0_2" at vertex \d+ needs local classical bits 0 to 1, but the circuit has 1'),
    ("cycle", edit(one_gate(), lambda g: g.add_edge(vertex(g, "X").index, 0)), RuntimeError, "cycles"),
    ("undirected", one_gate().to_graph().as_undirected(), RuntimeError, "undirected"),
    ("missing qnum", edit(one_gate(), lambda g: g.__delitem__("qnum")), RuntimeError, r'"qnum"'),
    ("missing cnum", edit(one_gate(), lambda g: g.__delitem__("cnum")), RuntimeError, r'"cnum"'),
    ("qnum not a number", edit(one_gate(), lambda g: g.__setitem__("qnum", "three")), RuntimeError, r'"qnum"'),
    ("qnum not finite", edit(one_gate(), lambda g: g.__setitem__("qnum", math.nan)), RuntimeError, r'"qnum"'),
    ("negative qnum", edit(Circuit(0), lambda g: g.__setitem__("qnum", -1)), RuntimeError, "qubit count -1 is negative"),
    ("too many qubits", edit(Circuit(0), lambda g: g.__setitem__("qnum", 64)), RuntimeError, "at most 63"),
]


@pytest.mark.parametrize("name,graph,error,match", GRAPH_CASES, ids=[c[0] for c in GRAPH_CASES])
def test_malformed_graph_shape_or_counts(name, graph, error, match):
    with pytest.raises(error, match=match):
        run(graph)
    assert run(Circuit(1).x(0).to_graph()).probabilities == {"1": 1.0}


@pytest.mark.parametrize("name,graph", [GRAPH_CASES[2][:2], GRAPH_CASES[3][:2]], ids=["cycle", "undirected"])
def test_parallel_runs_refuse_cycles_and_undirected_graphs(name, graph):
    with pytest.raises(RuntimeError):
        run(graph, parallel=True)


def test_failing_groups_in_a_parallel_run():
    # Group 0 runs, group 1 fails in Python code, group 2 fails in the build;
    # the first failure in group order is the one raised, every time.
    d = Definition("boom", 1, 1)
    d.rx(0, d.param(lambda v: 1 / 0, 0))
    c = Circuit([1, 1, 1])
    c.h(0).call(d, [1], [0.5]).gate("CNOT", [2])
    g = c.to_graph()
    for _ in range(20):
        with pytest.raises(ZeroDivisionError):
            run(g, parallel=True)


@pytest.mark.parametrize("sizes,parallel,error,match", [
    ([1] * 64, True, RuntimeError, "the groups have 64 qubits together; at most 63"),
    ([1] * 40, True, MemoryError, ""),
    (40, False, MemoryError, ""),
])
def test_circuits_too_large_to_hold_are_refused_before_running(sizes, parallel, error, match):
    c = Circuit(sizes)
    c.h(0)
    with pytest.raises(error, match=match):
        run(c, parallel=parallel)
    assert run(Circuit(1).x(0), parallel=parallel).probabilities == {"1": 1.0}


def available_memory():
    with open("/proc/meminfo") as meminfo:
        return next(int(line.split()[1]) * 1024 for line in meminfo if line.startswith("MemAvailable:"))


@pytest.mark.parametrize("parallel", [False, True], ids=["sequential", "parallel"])
def test_a_state_that_fits_alone_but_not_with_the_rest_of_its_run_is_refused(parallel):
    # The run holds the probability vector beside the state (and in parallel
    # mode the groups' vectors and their products): 24 bytes an amplitude
    # and more, where the state alone takes 16.
    qubits = next(n for n in range(1, 64) if 24 * 2**n > available_memory())
    if 16 * 2**qubits > os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE"):
        pytest.skip("no state size lies between the two on this machine")
    c = Circuit([qubits - 1, 1] if parallel else qubits)
    c.h(0)
    with pytest.raises(MemoryError):
        run(c, parallel=parallel)
