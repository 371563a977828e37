"""Whole runs checked against the plain state-vector model in
state_reference.py, sequentially and as parallel group tasks."""

import math
import threading

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from state_reference import build, circuit_of, keyed, simulate
from tessel import BasicSimulator, Circuit, Definition, capsule

MODES = pytest.mark.parametrize("parallel", [False, True], ids=["sequential", "parallel"])


def run(circuit, **options):
    graph = circuit.to_graph()  # the capsule borrows the graph: keep it alive
    return BasicSimulator().execute(capsule(graph), options)


def assert_matches_reference(result, qubits, clbits, operations, mqubits=()):
    probabilities, state = simulate(qubits, clbits, operations)
    assert result.probabilities == pytest.approx(keyed(probabilities, mqubits), abs=1e-8)
    assert np.allclose(result.states, state, atol=1e-8) if len(state) else result.states == []
    assert sum(result.counts.values()) == 1024


BELL = [("H", [0]), ("CNOT", [0, 1])]
GHZ = [("H", [0]), ("CNOT", [0, 1]), ("CNOT", [1, 2]), ("MEASURE", [0, 1, 2], [0, 1, 2])]


@MODES
@pytest.mark.parametrize("qubits,clbits,operations", [
    (2, 0, BELL),
    (2, 2, BELL + [("MEASURE", [0, 1], [0, 1])]),
    (3, 3, GHZ),
    (2, 0, [("X", [0]), ("YCON", [0, 1]), ("Y90", [1]), ("Sd", [0]), ("ZCON", [0, 1]), ("T", [1])]),
    (3, 0, [("H", [0]), ("H", [1]), ("CCX", [0, 1, 2]), ("Rx", [2], 0.3), ("Ry", [1], -1.1),
            ("Rz", [0], 2.5), ("P", [2], 0.7), ("X90", [0]), ("Td", [1]), ("Z90", [2]), ("S", [0]), ("Y", [1])]),
], ids=["bell", "measured bell", "ghz", "controlled phases", "rotations"])
def test_small_circuits(qubits, clbits, operations, parallel):
    result = run(circuit_of(qubits, clbits, operations), parallel=parallel)
    assert_matches_reference(result, qubits, clbits, operations)


def test_ghz_counts_split_evenly():
    result = run(circuit_of(3, 3, GHZ))
    assert result.counts == {"000": 512, "111": 512}
    assert result.states == []


def small_mass_operations(rng, qubits):
    """Qubits 0 to 2 turned by small angles, so that their 1s carry little
    mass, spread by H on every other qubit into entries far below the zero
    threshold; qubit 1 is measured halfway and conditions what follows."""
    operations = [("Ry", [q], float(rng.uniform(1e-5, 3e-4))) for q in range(3)]
    operations += [("H", [q]) for q in range(3, qubits)]
    for live in ([0, 1, 2], [0, 2]):
        for _ in range(6):
            a, b = (int(q) for q in rng.choice(live, 2, replace=False))
            kind = rng.integers(3)
            if kind == 0:
                operations.append(("CNOT", [a, b]))
            elif kind == 1:
                operations.append(("Rx", [a], float(rng.uniform(-3e-4, 3e-4))))
            else:
                operations.append(("Rz", [b], float(rng.uniform(-3, 3))))
        if live == [0, 1, 2]:
            operations.append(("MEASURE", [1], [0]))
    operations.append(("X", [3], ([0], "==", 1)))
    operations.append(("CNOT", [0, 4], ([0], "==", 0)))
    return operations


@MODES
@pytest.mark.parametrize("seed", [1, 2, 3])
def test_small_entries_keep_their_mass_with_their_key(seed, parallel):
    qubits = 14
    operations = small_mass_operations(np.random.default_rng(seed), qubits)
    probabilities, _ = simulate(qubits, 1, operations, simulator_constants=True)
    c = circuit_of(qubits, 1, operations)
    for mqubits in [(), [0], [1, 2], [0, 2, 5]]:
        result = run(c, parallel=parallel, mqubits=list(mqubits))
        expected = keyed(probabilities, mqubits, fold_residue=True)
        assert result.probabilities.keys() == expected.keys()
        assert result.probabilities == pytest.approx(expected, abs=1e-12, rel=0)


@MODES
def test_a_marginal_of_small_entries_is_counted_and_sampled(parallel):
    # Qubit 0 reads 1 with 2e-6, in entries of 6e-11 each.
    c = Circuit(qubits=16)
    c.ry(0, 2 * math.asin(math.sqrt(2e-6)))
    for q in range(1, 16):
        c.h(q)
    shots = 10**7
    result = run(c, parallel=parallel, mqubits=[0], shots=shots)
    assert result.probabilities["1"] == pytest.approx(2e-6, rel=1e-3)
    assert result.counts == {"0": shots - 20, "1": 20}
    sampled = run(c, parallel=parallel, mqubits=[0], shots=shots, sample=True, seed=5).counts
    assert 5 < sampled.get("1", 0) < 40


def teleportation(theta, phi):
    """Teleports Ry(theta) then Rz(phi) of qubit 0 onto qubit 2."""
    return [
        ("Ry", [0], theta), ("Rz", [0], phi),
        ("H", [1]), ("CNOT", [1, 2]),
        ("CNOT", [0, 1]), ("H", [0]),
        ("MEASURE", [0, 1], [0, 1]),
        ("X", [2], (1, "==", 1)),
        ("Z", [2], (0, "==", 1)),
    ]


@MODES
@pytest.mark.parametrize("theta,phi", [(0.0, 0.0), (math.pi, 0.0), (1.2, 0.4), (2.9, -2.0)])
def test_teleportation_with_conditional_corrections(theta, phi, parallel):
    operations = teleportation(theta, phi)
    c = circuit_of(3, 2, operations)
    result = run(c, parallel=parallel, mqubits=[2])
    assert result.probabilities.get("1", 0.0) == pytest.approx(math.sin(theta / 2) ** 2, abs=1e-8)
    assert_matches_reference(result, 3, 2, operations, mqubits=[2])
    # Every measurement history ends with qubit 2 in the teleported state.
    full = run(c, parallel=parallel)
    assert_matches_reference(full, 3, 2, operations)


def test_condition_on_several_bits_and_comparisons():
    operations = [("H", [0]), ("H", [1]), ("MEASURE", [0, 1], [0, 1])]
    for comparison, constant in [("==", 2), ("!=", 0), ("<", 2), (">", 1), ("<=", 1), (">=", 3)]:
        ops = operations + [("X", [2], ([0, 1], comparison, constant))]
        assert_matches_reference(run(circuit_of(3, 2, ops)), 3, 2, ops)


@MODES
def test_nested_parameterised_sub_circuits(parallel):
    # inner(a, b): Rz(b - a) on its qubit, then Ry of the sum of all values
    # (pindex -1), then a fixed Rx; outer(x) calls it with (x, 2x) and entangles.
    inner = Definition("inner", qubits=1, params=2)
    inner.rz(0, inner.param(lambda a, b: b - a, 0, 1))
    inner.ry(0, inner.all_params(lambda values: sum(values)))
    inner.rx(0, 0.25)
    outer = Definition("outer", qubits=2, params=1)
    outer.h(0).call(inner, [1], [outer.param(0), outer.param(lambda x: 2 * x, 0)]).cnot(1, 0)
    c = Circuit(3, 1)
    c.call(outer, [2, 0], [0.4]).call(inner, [1], [0.1, -0.2])
    c.measure(1, 0).x(0, condition=(0, "==", 1))

    x = 0.4
    expected = [
        ("H", [2]), ("Rz", [0], 2 * x - x), ("Ry", [0], 3 * x), ("Rx", [0], 0.25), ("CNOT", [0, 2]),
        ("Rz", [1], -0.3), ("Ry", [1], -0.1), ("Rx", [1], 0.25),
        ("MEASURE", [1], [0]), ("X", [0], (0, "==", 1)),
    ]
    assert_matches_reference(run(c, parallel=parallel), 3, 1, expected)


def test_sub_circuit_measurement_feeds_later_conditions():
    readout = Definition("readout", qubits=2)
    readout.h(0).measure([0, 1], [1, 0])
    c = Circuit(3, 2)
    c.x(1).call(readout, [0, 1]).x(2, condition=([0, 1], "==", 2))
    expected = [("X", [1]), ("H", [0]), ("MEASURE", [0, 1], [1, 0]), ("X", [2], ([0, 1], "==", 2))]
    assert_matches_reference(run(c), 3, 2, expected)


@MODES
def test_independent_groups_join_in_register_order(parallel):
    # Three registers that no gate joins: three groups, three tasks in parallel.
    c = Circuit([2, 1, 2], [1, 1])
    operations = [("H", [0]), ("CNOT", [0, 1]), ("Ry", [2], 0.8), ("X", [3]), ("H", [4]), ("Rz", [4], 0.3)]
    build(c, operations)
    result = run(c, parallel=parallel)
    assert_matches_reference(result, 5, 2, operations)


@MODES
def test_groups_with_measurements_and_conditions(parallel):
    c = Circuit([1, 2], [1, 1])
    operations = [("H", [0]), ("MEASURE", [0], [0]), ("Rx", [1], 1.3), ("CNOT", [1, 2]), ("MEASURE", [2], [1]),
                  ("X", [1], (1, "==", 0))]
    build(c, operations)
    assert_matches_reference(run(c, parallel=parallel), 3, 2, operations)


def test_parallel_run_without_a_task_gives_the_sequential_result():
    c = Circuit(2)
    c.x(1)
    g = c.to_graph()
    for v in g.vs.select(type=5):
        v["type"] = 8  # a kind no walk uses: no group has a qubit vertex, so no task starts
    sequential = BasicSimulator().execute(capsule(g), {})
    parallel = BasicSimulator().execute(capsule(g), {"parallel": True})
    assert parallel.probabilities == sequential.probabilities == {"01": 1.0}
    assert parallel.states == sequential.states


ONE_QUBIT = ["I", "H", "X", "Y", "Z", "X90", "Y90", "Z90", "S", "Sd", "T", "Td"]
ROTATIONS = ["Rx", "Ry", "Rz", "P"]
TWO_QUBIT = ["CNOT", "YCON", "ZCON"]


@st.composite
def multi_group_circuits(draw):
    sizes = draw(st.lists(st.integers(1, 3), min_size=2, max_size=4))
    clbits = sum(sizes)
    c = Circuit(sizes, [1] * clbits)
    starts = [sum(sizes[:i]) for i in range(len(sizes))]
    measured, written = set(), []
    for _ in range(draw(st.integers(0, 14))):
        group = draw(st.integers(0, len(sizes) - 1))
        live = [q for q in range(starts[group], starts[group] + sizes[group]) if q not in measured]
        if not live:
            continue
        kind = draw(st.sampled_from(["one", "rotation", "two", "measure", "conditional"]))
        q = draw(st.sampled_from(live))
        if kind == "one":
            c.gate(draw(st.sampled_from(ONE_QUBIT)), [q])
        elif kind == "rotation":
            c.gate(draw(st.sampled_from(ROTATIONS)), [q], [draw(st.integers(-8, 8)) * math.pi / 8])
        elif kind == "two" and len(live) > 1:
            r = draw(st.sampled_from([x for x in live if x != q]))
            c.gate(draw(st.sampled_from(TWO_QUBIT)), [q, r])
        elif kind == "measure":
            c.measure(q, q)
            measured.add(q)
            written.append(q)
        elif kind == "conditional" and written:
            bit = draw(st.sampled_from(written))
            if starts[group] <= bit < starts[group] + sizes[group]:  # a condition joins groups otherwise
                c.x(q, condition=(bit, "==", draw(st.integers(0, 1))))
    return c


@settings(max_examples=60, deadline=None, derandomize=True)
@given(multi_group_circuits())
def test_parallel_and_sequential_runs_agree(c):
    g = c.to_graph()
    sequential = BasicSimulator().execute(capsule(g), {})
    parallel = BasicSimulator().execute(capsule(g), {"parallel": True})
    assert sequential.probabilities.keys() == parallel.probabilities.keys()
    for key, p in sequential.probabilities.items():
        assert abs(parallel.probabilities[key] - p) <= 1e-12
    assert len(parallel.states) == len(sequential.states)
    assert np.allclose(parallel.states, sequential.states, rtol=0, atol=1e-12)


def small_groups():
    # Groups small enough to run one after another on the calling thread.
    d = Definition("rot", 1, 1)
    d.rx(0, d.param(lambda v: 2 * v, 0))
    c = Circuit([2, 1, 2], [1, 1])
    c.h(0).cnot(0, 1).call(d, [2], [0.4]).h(3).measure(3, 0).x(4, condition=(0, "==", 1))
    return c


def deep_groups():
    # Two groups of eight qubits, deep enough to be worth a thread each.
    c = Circuit([8, 8], [1, 1])
    for layer in range(24):
        for q in range(16):
            c.gate(["H", "T", "Rx"][(q + layer) % 3], [q], [0.1 * (q + 1)] if (q + layer) % 3 == 2 else [])
        for q in range(layer % 2, 15, 2):
            if q != 7:  # no gate joins the two groups
                c.cnot(q, q + 1)
    c.measure(3, 0).measure(12, 1).x(13, condition=(1, "==", 1))
    return c


def test_deep_groups_as_concurrent_tasks_agree_with_one_circuit():
    g = deep_groups().to_graph()
    sequential = BasicSimulator().execute(capsule(g), {})
    parallel = BasicSimulator().execute(capsule(g), {"parallel": True})
    assert parallel.probabilities == pytest.approx(sequential.probabilities, abs=1e-12)
    assert parallel.states == [] and sequential.states == []


@pytest.mark.parametrize("make", [small_groups, deep_groups], ids=["calling thread", "task threads"])
def test_concurrent_executes_from_python_threads(make):
    # Group tasks of several executes compete for the interpreter lock with
    # each other and with the Python threads; failing runs are mixed in.
    good = make().to_graph()
    bad = make().to_graph()
    bad.vs.find(name="X")["qubits"] = [99]
    expected = BasicSimulator().execute(capsule(good), {}).probabilities
    failures = []

    def worker():
        for i in range(60 if make is small_groups else 6):
            try:
                result = BasicSimulator().execute(capsule(good), {"parallel": i % 2 == 0})
                assert result.probabilities == pytest.approx(expected, abs=1e-12)
                with pytest.raises(IndexError, match="qubit 99"):
                    BasicSimulator().execute(capsule(bad), {"parallel": True})
            except BaseException as e:  # noqa: B902 - reported by the main thread
                failures.append(e)
                return

    threads = [threading.Thread(target=worker) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


@MODES
def test_deep_nesting_runs_without_native_recursion(deeply_nested, parallel):
    _, graph = deeply_nested
    result = BasicSimulator().execute(capsule(graph), {"parallel": parallel})
    assert result.probabilities == {"1": 1.0}
