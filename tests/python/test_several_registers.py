"""Circuits of several registers run through Circuit.run answer in the
circuit's own qubit numbers, whichever registers the operations join: keys,
counts, states and "mqubits" read as they do for the same operations on one
register, on the simulator in both modes and on the NMR backend."""

import math

import numpy as np
import pytest

from tessel import NMR, BasicSimulator, Circuit, Definition, execute
from tessel.taskserver import ServerThread, TaskServer
from tessel.taskserver.simulator import simulate

MODES = pytest.mark.parametrize("parallel", [False, True], ids=["sequential", "parallel"])

swap_in = Definition("swap_in", qubits=2)
swap_in.cnot(0, 1).cnot(1, 0).cnot(0, 1)


def interleaved(c):
    """Registers 0 and 2 joined by a CNOT, register 1 apart (the parts interleave)."""
    c.x(1).ry(0, 0.7).cx(0, 2).h(1)


def joined_by_a_condition(c):
    """Qubit 3 joins qubit 0 only through a classical bit; qubits 1 and 2 hold
    Bell pairs with tiny amplitudes on their odd states."""
    c.h(0).measure(0, 0).x(3, condition=(0, "==", 1))
    c.ry(1, 1e-5).cx(1, 2).rx(2, 2e-6)


def joined_by_a_call(c):
    c.h(2).ry(0, 0.4).call(swap_in, [2, 0]).rx(1, 1.1).cz(3, 1).h(3)


def measured_midway(c):
    c.h(0).h(2).cx(2, 3).measure([2, 0], [1, 0]).rx(3, 0.9, condition=([0, 1], "==", 3)).ry(1, 0.3).h(1)


CIRCUITS = [
    # qubit registers, classical registers, operations
    ([1, 1, 1], 0, interleaved),
    ([1, 2, 1], [1], joined_by_a_condition),
    ([1, 1, 1, 1], 0, joined_by_a_call),
    ([1, 1, 2], [1, 1], measured_midway),
]
SELECTIONS = [None, [1], [2, 0], [3, 1, 0]]


def built(qubits, clbits, operations):
    c = Circuit(qubits, clbits)
    operations(c)
    return c


def one_register(qubits, clbits, operations):
    def total(sizes):
        return sum(sizes) if isinstance(sizes, list) else sizes
    return built(total(qubits), total(clbits), operations)


def options(parallel, mqubits, **more):
    return {"parallel": parallel, **({"mqubits": mqubits} if mqubits else {}), **more}


@MODES
@pytest.mark.parametrize("qubits,clbits,operations", CIRCUITS, ids=[o[2].__name__ for o in CIRCUITS])
def test_results_read_as_on_one_register(qubits, clbits, operations, parallel):
    c, reference = built(qubits, clbits, operations), one_register(qubits, clbits, operations)
    for mqubits in SELECTIONS:
        if mqubits and max(mqubits) >= c.num_qubits:
            continue
        wanted = reference.run(BasicSimulator(), **options(False, mqubits, shots=999))
        got = c.run(BasicSimulator(), **options(parallel, mqubits, shots=999))
        assert got.probabilities.keys() == wanted.probabilities.keys()
        for key, p in wanted.probabilities.items():
            assert got.probabilities[key] == pytest.approx(p, abs=1e-12), (mqubits, key)
        assert got.counts == wanted.counts
        assert np.allclose(got.state_vector, wanted.state_vector, rtol=0, atol=1e-12)
        assert (got.probability_vector is None) == (wanted.probability_vector is None)
        if wanted.probability_vector is not None:
            assert np.allclose(got.probability_vector, wanted.probability_vector, rtol=0, atol=1e-12)
        sampled = [r.run(BasicSimulator(), **options(parallel, mqubits, sample=True, seed=7)).counts
                   for r in (c, reference)]
        assert sampled[0] == sampled[1]


@MODES
def test_the_reported_case(parallel):
    c = Circuit([1, 1, 1])
    c.x(1).cx(0, 2)
    assert c.run(BasicSimulator(), mqubits=[1], parallel=parallel).probabilities == {"1": 1.0}
    assert c.run(BasicSimulator(), parallel=parallel).counts == {"010": 1024}
    # execute itself keeps the simulator's part-by-part numbering.
    assert execute(BasicSimulator(), c.to_graph(), parallel=parallel).probabilities == {"001": 1.0}


@MODES
def test_registers_numbered_alike_get_the_circuits_own_graph(parallel):
    # Parts that do not interleave are numbered as the circuit numbers them:
    # the run is exactly the graph's.
    c = Circuit([2, 1, 1], [1, 1])
    c.h(0).cx(0, 1).ry(2, 0.3).measure(2, 1).rx(3, 0.2, condition=(1, "==", 1)).h(3)
    assert c._graph_for_run(True) is c._graph_for_run()
    for mqubits in (None, [3, 0]):
        got = c.run(BasicSimulator(), **options(parallel, mqubits))
        wanted = execute(BasicSimulator(), c.to_graph(), **options(parallel, mqubits))
        assert (got.probabilities, got.counts) == (wanted.probabilities, wanted.counts)


def test_a_circuit_that_grows_is_numbered_as_it_is_now():
    c = Circuit([1, 1, 1])
    c.x(1)
    assert c.run(BasicSimulator()).probabilities == {"010": 1.0}
    c.cx(1, 2)   # parts {0}, {1, 2}: in order
    assert c.run(BasicSimulator()).probabilities == {"011": 1.0}
    c.x(0).cx(0, 2)   # parts {0, 1, 2}
    assert c.run(BasicSimulator()).probabilities == {"110": 1.0}
    d = Circuit([1, 1, 1])
    d.x(0).cx(0, 2)   # parts {0, 2}, {1}: interleaved
    assert d.run(BasicSimulator()).probabilities == {"101": 1.0}


def test_the_nmr_backend_and_the_simulator_agree():
    c = Circuit([1, 1, 1])
    # Angles whose degrees the payload's six digits carry exactly.
    c.h(0).x(1).ry(2, math.pi / 4).cx(0, 2).rx(1, math.pi / 2)
    simulated = c.run(BasicSimulator()).probabilities
    with ServerThread(TaskServer({"alice": "secret"}, port=0, executor=simulate)) as server:
        device = c.run(NMR(), port=server.port, username="alice", password="secret").probabilities
    assert sorted(device) == [format(i, "03b") for i in range(8)]
    for key, p in device.items():
        assert simulated.get(key, 0.0) == pytest.approx(p, abs=1e-12), key
