"""Results in the forms users work with: the state and the probabilities as
numpy arrays over the result's own storage, the state list made once,
counts drawn at random from a seed, and readings from a seed."""

import tracemalloc
from collections import Counter

import numpy as np
import pytest

from tessel import BasicSimulator, Circuit, Result


def rotated(qubits, measured=False):
    c = Circuit(qubits=qubits, clbits=qubits)
    for q in range(qubits):
        c.ry(q, 0.3 + 0.4 * q)
    if qubits > 1:
        c.cnot(0, qubits - 1)
    if measured:
        c.measure(list(range(qubits)), list(range(qubits)))
    return c


@pytest.mark.parametrize("parallel", [False, True])
def test_state_vector_is_a_read_only_view_of_the_states(parallel):
    r = rotated(4).run(BasicSimulator(), parallel=parallel)
    v = r.state_vector
    assert (v.dtype, v.shape, v.flags.owndata, v.flags.writeable) == (np.complex128, (16,), False, False)
    assert v.tolist() == r.states
    with pytest.raises(ValueError):
        v[0] = 1
    # The array keeps the storage alive after the result is gone, and an
    # assignment to the result leaves it showing what it showed.
    r.states = [1j]
    assert r.state_vector.tolist() == [1j] and v.shape == (16,)
    del r
    assert abs(np.vdot(v, v) - 1) < 1e-12


def test_states_are_converted_once():
    r = rotated(3).run(BasicSimulator())
    first, second = r.states, r.states
    assert first == second and first is not second
    assert all(a is b for a, b in zip(first, second))


def test_state_vector_makes_no_python_number_per_amplitude():
    r = rotated(16).run(BasicSimulator())
    tracemalloc.start()
    try:
        r.state_vector
        viewing = tracemalloc.get_traced_memory()[1]
        tracemalloc.reset_peak()
        r.states
        listing = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert viewing < 4096 < 32 * 2**16 < listing


@pytest.mark.parametrize("parallel", [False, True])
@pytest.mark.parametrize("mqubits, kept", [((), True), ((0, 1, 2), True), ((1,), False)])
def test_probability_vector_where_every_qubit_is_selected(parallel, mqubits, kept):
    c = rotated(3, measured=True)
    options = {"parallel": parallel, **({"mqubits": mqubits} if mqubits else {})}
    r = c.run(BasicSimulator(), **options)
    if not kept:
        assert r.probability_vector is None
        return
    p = r.probability_vector
    assert (p.dtype, p.shape, p.flags.writeable) == (np.float64, (8,), False)
    assert {format(i, "03b"): x for i, x in enumerate(p) if x > 1e-10} == pytest.approx(r.probabilities, abs=1e-9)
    assert r.states == []


def test_two_groups_in_parallel_keep_their_joined_vectors():
    c = Circuit(qubits=[1, 2])
    c.ry(0, 0.5).h(1).cnot(1, 2)
    sequential, parallel = c.run(BasicSimulator()), c.run(BasicSimulator(), parallel=True)
    assert np.allclose(parallel.state_vector, sequential.state_vector, atol=1e-12)
    assert np.allclose(parallel.probability_vector, sequential.probability_vector, atol=1e-12)


CHI_SQUARED_999 = {3: 16.27, 7: 24.32}  # the 99.9th percentile by degrees of freedom


@pytest.mark.parametrize("qubits", [2, 3])
def test_sampled_counts_follow_the_probabilities_and_the_seed(qubits):
    c = rotated(qubits)
    shots = 50_000
    r = c.run(BasicSimulator(), shots=shots, sample=True, seed=2026)
    assert sum(r.counts.values()) == shots
    chi2 = sum((r.counts.get(k, 0) - shots * p) ** 2 / (shots * p) for k, p in r.probabilities.items())
    assert chi2 < CHI_SQUARED_999[2**qubits - 1]
    assert c.run(BasicSimulator(), shots=shots, sample=True, seed=2026).counts == r.counts
    assert c.run(BasicSimulator(), shots=shots, sample=True, seed=7).counts != r.counts
    # Without "sample" the counts are apportioned as always.
    assert c.run(BasicSimulator(), shots=shots, seed=2026).counts == c.run(BasicSimulator(), shots=shots).counts


def test_sampled_counts_in_parallel_and_with_few_shots():
    c = Circuit(qubits=[1, 1])
    c.h(0).h(1)
    r = c.run(BasicSimulator(), parallel=True, shots=3, sample=True, seed=1)
    assert sum(r.counts.values()) == 3 and set(r.counts) <= {"00", "01", "10", "11"}
    assert c.run(BasicSimulator(), shots=0, sample=True).counts == {}


@pytest.mark.parametrize("options, error", [
    ({"sample": "yes"}, TypeError),
    ({"seed": 1.5}, TypeError),
    ({"seed": -1}, ValueError),
    ({"seed": 2**64}, ValueError),
    ({"print_plan": "no"}, TypeError),
])
def test_sampling_options_are_checked(options, error):
    with pytest.raises(error, match="option"):
        rotated(2).run(BasicSimulator(), **options)


def test_random_readings_from_a_seed():
    r = Result()
    r.probabilities = {"00": 0.1, "01": 0.2, "10": 0.3, "11": 0.4}
    draws = [r.get_random_reading(seed=s) for s in range(4000)]
    assert draws == [r.get_random_reading(seed=s) for s in range(4000)]
    seen = Counter(draws)
    chi2 = sum((seen[k] - 4000 * p) ** 2 / (4000 * p) for k, p in r.probabilities.items())
    assert chi2 < CHI_SQUARED_999[3]
    assert r.get_random_reading() in r.probabilities


def test_the_plan_is_printed_on_request_only(capsys):
    c = rotated(3)
    c.run(BasicSimulator())
    assert capsys.readouterr().out == ""
    c.run(BasicSimulator(), print_plan=True)
    assert capsys.readouterr().out.startswith("plan: ")
