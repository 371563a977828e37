"""Python code that runs while a backend reads a graph (option conversions,
parameter functions, a value's __float__, __index__ or __str__) may edit the
graph, empty the lists being read or drop the last reference to the graph.
The backends work on a private copy and hold what they read, so the run
either gives the untouched graph's result or raises; it never reads freed
memory (the sanitizer build of `make test` runs these too)."""

import gc

import igraph
import pytest

from tessel import NMR, BasicSimulator, Circuit, Definition, capsule

BELL_THEN_X = {"000": 0.4999999999809753, "111": 0.4999999999809753}


def bell_then_x():
    c = Circuit(3, 1)
    c.h(0).cnot(0, 1).measure(1, 0).x(2, condition=(0, "==", 1))
    return c


def rebuilds_lists(g):
    """Adding and deleting a vertex leaves the graph as it was but gives
    every vertex attribute a new list, freeing the old ones."""
    g.add_vertices(1)
    g.delete_vertices([g.vcount() - 1])


class Calls:
    """An object whose conversions run `effect`, then give `value`."""

    def __init__(self, effect, value=0):
        self.effect, self.value = effect, value

    def __float__(self):
        self.effect()
        return float(self.value)

    def __index__(self):
        self.effect()
        return self.value

    def __bool__(self):
        self.effect()
        return bool(self.value)

    def __str__(self):
        self.effect()
        return str(self.value)


@pytest.mark.parametrize("parallel", [False, True])
def test_an_option_that_deletes_vertices_leaves_the_run_unchanged(parallel):
    g = bell_then_x().to_graph()
    shrink = Calls(lambda: g.delete_vertices(range(3, g.vcount())), False)
    result = BasicSimulator().execute(capsule(g), {"parallel": parallel, "print_circuit": shrink})
    assert result.probabilities == BELL_THEN_X


def test_a_parameter_function_that_frees_the_graph():
    holder = []

    def drop(value):
        holder.clear()
        gc.collect()
        return value

    d = Definition("rot", 1, 1)
    d.gate("Rx", [0], [d.param(drop, 0)]).x(0)
    c = Circuit(1)
    c.call(d, [0], [0.5])
    holder.append(c.to_graph())
    result = BasicSimulator().execute(capsule(holder[0]), {})
    assert sorted(result.probabilities) == ["0", "1"]


def cnot_graph():
    return Circuit(3, 0).cnot(0, 1).to_graph()


def call_graph():
    d = Definition("d", 1)
    d.x(0)
    return Circuit(1).call(d, [0]).to_graph()


def empties_own_list(g):
    qubits = []
    qubits += [Calls(qubits.clear, 0), 1]
    g.vs.find(name="CNOT")["qubits"] = qubits


def drops_own_list(g):
    v = g.vs.find(name="CNOT")

    def drop():
        v["qubits"] = None

    v["qubits"] = [Calls(drop, 0), 1]


def type_rebuilds_lists(g):
    g.vs.find(name="CNOT")["type"] = Calls(lambda: rebuilds_lists(g), 0)


def definition_name_rebuilds_lists(g):
    # The definitions are looked up from the highest vertex id down.
    g.vs[g.vcount() - 1]["def"] = Calls(lambda: rebuilds_lists(g), "e")


@pytest.mark.parametrize("graph, edit", [(cnot_graph, empties_own_list), (cnot_graph, drops_own_list),
                                         (cnot_graph, type_rebuilds_lists),
                                         (call_graph, definition_name_rebuilds_lists)])
def test_values_that_edit_the_lists_being_read(graph, edit):
    g = graph()
    edit(g)
    try:
        result = BasicSimulator().execute(capsule(g), {})
    except RuntimeError as error:
        assert "vertex" in str(error)
    else:
        assert sum(result.probabilities.values()) == pytest.approx(1)


def test_a_parameter_function_that_empties_its_params_list():
    d = Definition("rot", 1, 1)
    d.gate("Rx", [0], [d.param(lambda v: v, 0)])
    c = Circuit(1)
    c.call(d, [0], [0.5])
    g = c.to_graph()
    rx = g.vs.find(name="Rx")
    params = rx["params"]

    def emptying(value):
        params.clear()
        return value

    params[:] = [emptying, 0.25, 0.5]
    rx["params"] = params
    result = BasicSimulator().execute(capsule(g), {})
    assert sum(result.probabilities.values()) == pytest.approx(1)


def test_an_edge_value_that_rebuilds_the_edge_lists_on_the_device_path():
    g = Circuit(3, 0).ccx(0, 1, 2).to_graph()

    def rebuild():
        g.add_edge(0, 0)
        g.delete_edges([g.ecount() - 1])

    target = g.vs.find(name="CCX").index
    g.es[min(g.incident(target, mode=igraph.IN))]["qubit"] = Calls(rebuild, 0)
    # An empty "mqubits" fails after the conversion, before any connection.
    with pytest.raises(IndexError, match="mqubits"):
        NMR().execute(capsule(g), {"mqubits": []})


def test_a_register_of_two_billion_classical_bits_costs_nothing():
    c = Circuit(1, 1)
    c.x(0)
    g = c.to_graph()
    g["cnum"] = 2**31 - 1
    g.vs.find(name="c0_1")["name"] = "c0_2000000000"
    assert BasicSimulator().execute(capsule(g), {}).probabilities == {"1": 1.0}
