"""The graph attribute readers, on graphs from the builder, through the
test-only probe module."""

import igraph
import pytest

import tessel_graph_probe as probe
from tessel import Circuit, Definition, capsule


@pytest.fixture
def bell():
    c = Circuit(qubits=2, clbits=2)
    c.h(0).cnot(0, 1).measure([0, 1], [0, 1])
    return c.to_graph()


def vertex_named(graph, name):
    return graph.vs.find(name=name).index


class Unprintable:
    def __str__(self):
        raise ValueError("no text")


@pytest.mark.parametrize("value, text", [
    (None, b"None"),
    (b"H\xff", b"H\xff"),  # bytes byte for byte
    ("Rx", b"Rx"),
    ("\u00e9", "\u00e9".encode()),
    (12.5, b"12.5"),
])
def test_vertex_string_conversions(bell, value, text):
    h = vertex_named(bell, "H")
    bell.vs[h]["name"] = value
    assert probe.vertex_string(capsule(bell), "name", h) == text


def test_vertex_string_failures_name_the_attribute_and_vertex(bell):
    with pytest.raises(RuntimeError, match=r'No such attribute: "label" of vertex 3'):
        probe.vertex_string(capsule(bell), "label", 3)
    with pytest.raises(RuntimeError, match=r'null element in PyList: "name" of vertex 99'):
        probe.vertex_string(capsule(bell), "name", 99)
    # A NUL would end the text wherever C reads it: "H\0junk" is not "H".
    for text in ("H\x00junk", b"H\x00"):
        bell.vs[3]["name"] = text
        with pytest.raises(RuntimeError, match=r'^text with a NUL character: "name" of vertex 3$'):
            probe.vertex_string(capsule(bell), "name", 3)
    bell.vs[3]["name"] = Unprintable()
    with pytest.raises(RuntimeError, match="error while calling PyObject_ConvertToCString") as failure:
        probe.vertex_string(capsule(bell), "name", 3)
    assert isinstance(failure.value.__cause__, ValueError)


def test_vertex_number(bell):
    h = vertex_named(bell, "H")
    g = capsule(bell)
    assert probe.vertex_number(g, "type", h, 7.0) == 0.0
    assert probe.vertex_number(g, "cmp", h, 7.0) == 7.0          # None
    assert probe.vertex_number(g, "missing", h, 3.0) == 3.0      # absent
    bell.vs[h]["cmp"] = True
    assert probe.vertex_number(capsule(bell), "cmp", h, 7.0) == 1.0
    bell.vs[h]["cmp"] = "2"
    with pytest.raises(RuntimeError, match=r'"cmp" of vertex \d+ is not a number') as failure:
        probe.vertex_number(capsule(bell), "cmp", h, 7.0)
    assert isinstance(failure.value.__cause__, TypeError)


@pytest.mark.parametrize("value, expected", [
    ([0, 1], [0.0, 1.0]),
    ((2, 1.5), [2.0, 1.5]),
    ([], []),
    (None, []),
    (5, []),   # not a list: read as empty, like the other non-values
])
def test_vertex_float_list(bell, value, expected):
    cnot = vertex_named(bell, "CNOT")
    bell.vs[cnot]["qubits"] = value
    assert probe.vertex_float_list(capsule(bell), "qubits", cnot) == expected
    assert probe.vertex_float_list(capsule(bell), "absent", cnot) == []


def test_vertex_float_list_with_a_non_number(bell):
    cnot = vertex_named(bell, "CNOT")
    bell.vs[cnot]["qubits"] = [0, "one"]
    with pytest.raises(RuntimeError, match="item 1 is not a number"):
        probe.vertex_float_list(capsule(bell), "qubits", cnot)


def test_edge_lists_come_in_edge_id_order_without_none():
    # X's incoming edges: qubit (conbit None), then conbit 2, then conbit 0.
    # Their sources run the other way round, so incidence order would differ.
    c = Circuit(qubits=1, clbits=3)
    c.x(0, condition=([2, 0], "==", 2))
    g = c.to_graph()
    x = vertex_named(g, "X")
    assert probe.incoming_edge_float_list(capsule(g), "conbit", x) == [2.0, 0.0]
    assert probe.incoming_edge_float_list(capsule(g), "qubit", x) == [0.0]
    del g.es["clbit"]
    with pytest.raises(RuntimeError, match='No such attribute: edge attribute "clbit"'):
        probe.incoming_edge_float_list(capsule(g), "clbit", x)
    last = max(g.incident(x, mode="in"))
    g.es[last]["conbit"] = "two"
    with pytest.raises(RuntimeError, match=f'"conbit" of edge {last} is not a number'):
        probe.incoming_edge_float_list(capsule(g), "conbit", x)


def body_graph(*params):
    """A graph whose definition body has one gate with the given "params"."""
    d = Definition("body", qubits=1, params=2)
    d.rx(0, 0.0)
    c = Circuit(qubits=1)
    c.call(d, [0], [0.0, 0.0])
    g = c.to_graph()
    rx = vertex_named(g, "Rx")
    g.vs[rx]["params"] = list(params)
    return g, rx


@pytest.mark.parametrize("functions, values, pindex, expected", [
    ([lambda a, b: a * 10 + b], [0.5, 1.5], [1, 0], [15.5]),
    ([lambda values: sum(values) + len(values)], [0.5, 1.5], [-1], [4.0]),
    ([lambda: 7, lambda a: a], [0.5, 1.5], [1], [7.0, 1.5]),      # no-parameter functions take no entry
    ([lambda values: values[0] - values[1], lambda a: a], [3.0, 1.0], [-1, 1], [2.0, 1.0]),
    ([2.5, lambda a: -a], [4.0], [0], [2.5, -4.0]),                # plain numbers stand for themselves
    ([], [1.0], [0], []),
])
def test_callee_params(functions, values, pindex, expected):
    g, rx = body_graph(*functions)
    assert probe.callee_params(capsule(g), rx, values, pindex) == expected


@pytest.mark.parametrize("functions, values, pindex", [
    ([lambda a: a, lambda a: a], [1.0], [0]),   # pindex runs out
    ([lambda a: a], [1.0], [3]),                # points past the call values
    ([lambda a: a], [1.0], []),
    (["not a function"], [1.0], [0]),
])
def test_callee_params_that_cannot_be_evaluated(functions, values, pindex):
    g, rx = body_graph(*functions)
    with pytest.raises(RuntimeError, match=r"^Something is wrong with callee parameters\.$"):
        probe.callee_params(capsule(g), rx, values, pindex)


def test_parameter_function_errors_surface_as_python_exceptions():
    g, rx = body_graph(lambda a: 1 / a)
    with pytest.raises(ZeroDivisionError) as failure:
        probe.callee_params(capsule(g), rx, [0.0], [0])
    assert "parameter function 0" in failure.value.__notes__[0]
    g, rx = body_graph(lambda a: "text")
    with pytest.raises(RuntimeError, match="is not a number") as failure:
        probe.callee_params(capsule(g), rx, [0.0], [0])
    assert isinstance(failure.value.__cause__, TypeError)


def test_definition_lookup_takes_the_highest_id():
    d = Definition("twice", qubits=1)
    d.x(0)
    c = Circuit(qubits=1)
    c.call(d, [0])
    g = c.to_graph()
    first = g.vs.find(**{"def": "twice"}).index
    g.add_vertex(**{"def": b"twice"})
    assert probe.definition_vertex(capsule(g), "twice") == g.vcount() - 1 > first
    assert probe.definition_vertex(capsule(g), "absent") == -1
    del g.vs["def"]
    assert probe.definition_vertex(capsule(g), "twice") == -1


def test_graph_numbers(bell):
    assert probe.graph_number(capsule(bell), "qnum") == 2.0
    with pytest.raises(RuntimeError, match='No such attribute: graph attribute "depth"'):
        probe.graph_number(capsule(bell), "depth")
    bell["qnum"] = "two"
    with pytest.raises(RuntimeError, match='graph attribute "qnum" is not a number'):
        probe.graph_number(capsule(bell), "qnum")


def test_vertex_kinds(bell):
    kinds = probe.vertex_kinds(capsule(bell))
    assert kinds[:4] == [4, 5, 5, 4]
    bell.vs[1]["type"] = None
    assert probe.vertex_kinds(capsule(bell))[1] == -1


@pytest.mark.parametrize("graph, message", [
    (igraph.Graph([(0, 1), (1, 2), (2, 0)], directed=True), "The graph has cycles"),
    (igraph.Graph([(0, 1)], directed=False), "does not make sense for undirected graphs"),
])
def test_igraph_failures_raise_instead_of_aborting(graph, message):
    for _ in range(2):  # and igraph stays usable afterwards
        with pytest.raises(RuntimeError, match=message):
            probe.topological_order(capsule(graph))
    assert probe.topological_order(capsule(igraph.Graph([(1, 0)], directed=True))) == [1, 0]
