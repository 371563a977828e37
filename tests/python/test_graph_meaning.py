"""One graph means one circuit on every backend: a gate whose "qubits" list and
incoming "qubit" edges disagree is refused by both, and a call is counted
before it is expanded, so that nested definitions cannot make a backend work
without bound."""

import json
import socket

import pytest
from tessel_graph_probe import nmr_payload

import tessel
from tessel import NMR, BasicSimulator, Circuit, Definition, capsule


@pytest.fixture(scope="module")
def closed_port():
    """A port held without listening: an NMR run that got as far as
    connecting would fail there rather than reach anyone's server."""
    with socket.socket() as held:
        held.bind(("127.0.0.1", 0))
        yield held.getsockname()[1]


def run_on(backend, graph, port):
    if backend == "nmr":
        return NMR().execute(graph, {"port": port, "timeout": 5})
    return BasicSimulator().execute(graph, {"parallel": backend == "parallel"})


BACKENDS = ["sequential", "parallel", "nmr"]


def vertex_of(graph, name, kind):
    return graph.vs.find(name=name, type=kind)


def with_qubits(graph, name, kind, qubits):
    """The graph with the vertex's "qubits" list rewritten, its edges kept."""
    vertex_of(graph, name, kind)["qubits"] = qubits
    return graph


def with_edge_qubits(graph, name, kind, qubits):
    """The graph with the "qubit" values of the vertex's incoming edges rewritten."""
    edges = [e for e in graph.es.select(_target=vertex_of(graph, name, kind).index) if e["qubit"] is not None]
    for edge, q in zip(sorted(edges, key=lambda e: e.index), qubits):
        edge["qubit"] = q
    return graph


def body_and_call():
    inner = Definition("inner", 2)
    inner.cnot(0, 1)
    outer = Definition("outer", 2)
    outer.h(0).call(inner, [0, 1])
    c = Circuit(2, 2)
    c.x(1).call(outer, [0, 1]).measure([0, 1], [0, 1])
    return c.to_graph()


GATE, CALL, BODY = 0, 1, 3

DISAGREEING = [
    ("operands swapped", with_qubits(body_and_call(), "MEASURE", GATE, [1, 0]),
     r'^the gate "MEASURE" at vertex \d+ has "qubits" \[1, 0\], but its incoming edges carry "qubit" \[0, 1\]; '
     r"both must name the same qubits in the same order$"),
    ("another qubit", with_qubits(body_and_call(), "X", GATE, [0]),
     r'^the gate "X" at vertex \d+ has "qubits" \[0\], but its incoming edges carry "qubit" \[1\]'),
    ("a call", with_qubits(body_and_call(), "outer", CALL, [1, 0]),
     r'^the call of "outer" at vertex \d+ has "qubits" \[1, 0\], but its incoming edges carry "qubit" \[0, 1\]'),
    ("a gate in a body", with_edge_qubits(body_and_call(), "CNOT", BODY, [1, 0]),
     r'^the gate "CNOT" at vertex \d+ \(in definition "inner"\) has "qubits" \[0, 1\], '
     r'but its incoming edges carry "qubit" \[1, 0\]'),
    ("a call in a body", with_qubits(body_and_call(), "inner", CALL, [1, 0]),
     r'^the call of "inner" at vertex \d+ \(in definition "outer"\) has "qubits" \[1, 0\]'),
    ("no qubit edges", with_edge_qubits(body_and_call(), "X", GATE, [None]),
     r'^the gate "X" at vertex \d+ has "qubits" \[1\], but its incoming edges carry "qubit" \[\]'),
]
# The device reads the edges first: a gate they give no qubits is refused as such.
DEVICE_MESSAGES = {"no qubit edges": r'^Gate "X" \(vertex \d+\) is given 0 qubits'}


@pytest.mark.parametrize("backend", BACKENDS)
@pytest.mark.parametrize("name,graph,match", DISAGREEING, ids=[c[0] for c in DISAGREEING])
def test_a_gate_whose_two_qubit_lists_disagree_is_refused_by_every_backend(name, graph, match, backend, closed_port):
    if backend == "nmr":
        match = DEVICE_MESSAGES.get(name, match)
    with pytest.raises(RuntimeError, match=match):
        run_on(backend, graph, closed_port)


@pytest.mark.parametrize("as_float", [False, True], ids=["int edges", "float edges"])
def test_agreeing_lists_run_alike_on_both_readers(as_float):
    # What the simulator reads from "qubits" and the device from the edges;
    # both read numbers as ids truncated, whatever their type.
    graph = body_and_call()
    if as_float:
        graph.es["qubit"] = [None if q is None else q + 0.25 for q in graph.es["qubit"]]
    sent = [(g["type"], g["controlQubit"], g["qubitIndex"]) for g in json.loads(nmr_payload(capsule(graph), {})[0])["gates"]]
    assert sent == [("X", -1, 1), ("H", -1, 0), ("CNOT", 0, 1), ("MEASURE", 0, 1)]
    assert BasicSimulator().execute(graph, {}).probabilities == pytest.approx({"01": 0.5, "10": 0.5})


def doubling_definition(depth, touched=None):
    """d0 holds one gate and each d<k> calls d<k-1> twice: a call of d<depth>
    expands to 2^depth gates. With `touched`, the gate's angle comes from a
    function that records every call there."""
    def angle():
        touched.append(1)
        return 0.5

    inner = Definition("d0", 1)
    if touched is None:
        inner.x(0)
    else:
        inner.rx(0, inner.param(angle))
    for k in range(1, depth + 1):
        outer = Definition(f"d{k}", 1)
        outer.call(inner, [0]).call(inner, [0])
        inner = outer
    return inner


def doubling(depth, touched=None, registers=1):
    c = Circuit([1] * registers)
    c.h(0).call(doubling_definition(depth, touched), [registers - 1])
    return c


def doubling_qasm(depth):
    lines = ["OPENQASM 2.0;", 'include "qelib1.inc";', "qreg q[1];", "gate d0 a { x a; }"]
    lines += [f"gate d{k} a {{ d{k - 1} a; d{k - 1} a; }}" for k in range(1, depth + 1)]
    lines += [f"d{depth} q[0];"]
    return tessel.from_qasm("\n".join(lines))


UNBOUNDED = [
    ("40 levels", lambda: doubling(40), "d40", "1099511627776"),
    ("40 levels in two groups", lambda: doubling(40, registers=2), "d40", "1099511627776"),
    ("40 levels from OpenQASM", lambda: doubling_qasm(40), "d40", "1099511627776"),
    ("70 levels", lambda: doubling(70), "d70", "at least 18446744073709551615"),
]


@pytest.mark.parametrize("backend", BACKENDS)
@pytest.mark.parametrize("name,make,callee,count", UNBOUNDED, ids=[c[0] for c in UNBOUNDED])
def test_a_call_that_expands_without_bound_is_refused_before_expanding(name, make, callee, count, backend,
                                                                        closed_port):
    with pytest.raises(RuntimeError, match=f'call of "{callee}".* expands to {count} gates'):
        run_on(backend, make().to_graph(), closed_port)


@pytest.mark.parametrize("backend", BACKENDS)
def test_nothing_of_a_refused_call_is_evaluated(backend, closed_port):
    touched = []
    with pytest.raises(RuntimeError, match="expands to 1099511627776 gates"):
        run_on(backend, doubling(40, touched).to_graph(), closed_port)
    assert touched == []


def gates_sent(circuit):
    graph = circuit.to_graph()
    return nmr_payload(capsule(graph), {})[0].count('"type":')


def test_the_device_takes_no_task_larger_than_one_frame_holds():
    with pytest.raises(RuntimeError, match=r'^The call of "d17" \(vertex \d+\) expands to 131072 gates, and a task '
                                           r"of more than 84733 gates cannot reach the quantum computer"):
        gates_sent(doubling(17))
    # The first call of d16 (vertex 2) expands; the second (vertex 3) is
    # refused, since the gates before a call count too.
    d16 = doubling_definition(16)
    c = Circuit(1)
    c.call(d16, [0]).call(d16, [0])
    with pytest.raises(RuntimeError, match=r'^The call of "d16" \(vertex 3\) expands to 65536 gates'):
        gates_sent(c)
