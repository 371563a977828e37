"""BasicSimulator.execute: options, vertex selection and what the Result holds."""

import contextlib
import io
import math
import re
import sys
import threading
import time
import warnings

import pytest

from tessel import BasicSimulator, Circuit, capsule

HALF = 0.4999999999809753  # 1/1.4142135624 squared: H's fixed constant


def run(graph, **options):
    return BasicSimulator().execute(capsule(graph), options)


def bell(clbits=0):
    c = Circuit(2, clbits)
    c.h(0).cnot(0, 1)
    return c


def test_empty_options_run_sequentially_over_every_qubit():
    c = Circuit(3)
    c.x(1)
    result = run(c.to_graph())
    assert result.probabilities == {"010": 1.0}
    assert result.counts == {"010": 1024}
    assert [abs(a) for a in result.states] == [0, 0, 1, 0, 0, 0, 0, 0]


def test_bell_pair_probabilities_counts_and_state():
    result = run(bell().to_graph())
    assert result.probabilities == {"00": HALF, "11": HALF}
    assert result.counts == {"00": 512, "11": 512}
    assert result.states == pytest.approx([1 / math.sqrt(2), 0, 0, 1 / math.sqrt(2)], abs=1e-15)


def test_graph_without_register_vertices_keeps_the_all_zero_state():
    c = Circuit(3)
    c.x(0)
    g = c.to_graph()
    g.vs.find(name="q0_3")["type"] = 7
    result = run(g)
    assert result.probabilities == {"000": 1.0}
    assert result.counts == {"000": 1024}
    assert result.states == [1] + [0] * 7


def test_zero_qubits():
    result = run(Circuit(0).to_graph(), shots=10)
    assert (result.probabilities, result.counts, result.states) == ({"": 1.0}, {"": 10}, [1])


def test_vertices_outside_every_register_component_take_no_part():
    c = Circuit(2)
    c.x(0)
    g = c.to_graph()
    g.add_vertex(type=0, name="X", qubits=[1])
    assert run(g).probabilities == {"10": 1.0}


@pytest.mark.parametrize("options,probabilities,counts", [
    ({"shots": 0}, {"00": HALF, "11": HALF}, {}),
    ({"shots": 3}, {"00": HALF, "11": HALF}, {"00": 2, "11": 1}),
    ({"mqubits": (1,)}, {"0": HALF, "1": HALF}, {"0": 512, "1": 512}),
    ({"mqubits": [1, 0, 1]}, {"00": HALF, "11": HALF}, {"00": 512, "11": 512}),
    ({"parallel": None, "print_circuit": None}, {"00": HALF, "11": HALF}, {"00": 512, "11": 512}),
])
def test_options(options, probabilities, counts):
    result = run(bell().to_graph(), **options)
    assert result.probabilities == pytest.approx(probabilities, abs=1e-15)
    assert result.counts == counts


def test_mqubits_select_qubits_in_ascending_order():
    c = Circuit(3)
    c.x(0)
    assert run(c.to_graph(), mqubits=[2, 0, 2]).probabilities == {"10": 1.0}


@pytest.mark.parametrize("parallel", [False, True], ids=["sequential", "parallel"])
@pytest.mark.parametrize("options,error,message", [
    ({"parallel": "yes"}, TypeError, 'option "parallel" must be a bool, not str'),
    ({"print_circuit": []}, TypeError, 'option "print_circuit" must be a bool, not list'),
    ({"shots": 1.5}, TypeError, 'option "shots" must be an int, not float'),
    ({"shots": "100"}, TypeError, 'option "shots" must be an int, not str'),
    ({"shots": -1}, ValueError, 'option "shots" must be an int from 0 to 2147483647, not -1'),
    ({"mqubits": [0, "1"]}, TypeError, 'option "mqubits" must be a sequence of ints, not list holding str at item 1'),
    ({"mqubits": "01"}, TypeError, 'option "mqubits" must be a sequence of ints, not str'),
    ({"mqubits": 5}, TypeError, 'option "mqubits" must be a sequence of ints, not int'),
    ({"mqubits": {5}}, IndexError, 'option "mqubits" names qubit 5, but the circuit has qubits 0 to 1'),
    ({"mqubits": [0, -1]}, IndexError, 'option "mqubits" names qubit -1, but the circuit has qubits 0 to 1'),
])
def test_option_values_that_cannot_mean_anything(options, error, message, parallel, capfd):
    options = {"parallel": parallel, "print_circuit": True, **options}
    with pytest.raises(error, match=f"^{re.escape(message)}$"):
        run(bell().to_graph(), **options)
    # Refused before anything ran: nothing was printed.
    assert capfd.readouterr().out == ""
    assert run(bell().to_graph(), parallel=parallel).probabilities == {"00": HALF, "11": HALF}


def test_mqubits_on_a_circuit_without_qubits():
    with pytest.raises(IndexError, match="names qubit 0, but the circuit has no qubits"):
        run(Circuit(0).to_graph(), mqubits=[0])


def test_execute_takes_a_graph_or_its_capsule_and_a_dict():
    g = bell().to_graph()
    assert run(g).probabilities == BasicSimulator().execute(g, {}).probabilities
    for args in [(capsule(g), []), (g, []), (5, {}), (g.vs, {})]:
        with pytest.raises(TypeError, match="incompatible function arguments"):
            BasicSimulator().execute(*args)


PRINTED_BELL = (
    '{\n "circuit number" : 2,\n "qubit number" : 2,\n "circuit" : [{\n "circuit unit" : [{\n'
    ' "gate name" : "H",\n "qubit" : 0,\n "qubit2" : 65535,\n "angle" : -1\n}, {\n'
    ' "gate name" : "I",\n "qubit" : 1,\n "qubit2" : 65535,\n "angle" : -1\n}]\n}, {\n'
    ' "circuit unit" : [{\n "gate name" : "CNOT",\n "qubit" : 0,\n "qubit2" : 1,\n "angle" : -1\n}]\n}]\n}\n')


@pytest.mark.parametrize("parallel", [False, True])
def test_print_circuit_writes_each_circuit_once(capfd, parallel):
    run(bell().to_graph(), print_circuit=True, parallel=parallel)
    assert capfd.readouterr().out == PRINTED_BELL

    c = Circuit([2, 1])
    c.h(0).cnot(0, 1).x(2)
    run(c.to_graph(), print_circuit=True, parallel=parallel)
    out = capfd.readouterr().out
    if parallel:  # one text per group, in either order
        assert PRINTED_BELL in out and out.count('"circuit number"') == 2
    else:
        assert out.count('"circuit number"') == 1 and '"qubit number" : 3' in out


@pytest.mark.parametrize("depth", [0, 60], ids=["groups in turn", "groups on threads"])
def test_a_failing_group_leaves_the_others_to_run(capfd, depth):
    # The first group fails; the second still runs and prints, and the first
    # group's error is the one raised.
    c = Circuit([8, 8])
    for _ in range(depth):
        for q in range(16):
            c.h(q)
    c.cnot(0, 1).x(15)
    g = c.to_graph()
    g.vs.find(name="CNOT")["qubits"] = [0, 99]
    with pytest.raises(IndexError, match="qubit 99"):
        run(g, print_circuit=True, parallel=True)
    out = capfd.readouterr().out
    assert out.count('"circuit number"') == 1 and '"gate name" : "X"' in out


@pytest.mark.parametrize("parallel", [False, True], ids=["sequential", "parallel"])
def test_print_circuit_writes_through_sys_stdout(parallel, monkeypatch):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        run(bell().to_graph(), print_circuit=True, parallel=parallel)
    assert out.getvalue() == PRINTED_BELL
    # Without a sys.stdout, as under pythonw, the text goes nowhere.
    monkeypatch.setattr(sys, "stdout", None)
    assert run(bell().to_graph(), print_circuit=True, parallel=parallel).counts == {"00": 512, "11": 512}


class FailingStdout(io.StringIO):
    """A stdout whose write or flush raises `error`."""

    def __init__(self, error, on="write"):
        super().__init__()
        self.error, self.on = error, on

    def write(self, text):
        if self.on == "write":
            raise self.error
        return super().write(text)

    def flush(self):
        if self.on == "flush":
            raise self.error


def closed_stdout():
    stream = io.StringIO()
    stream.close()
    return stream


@pytest.mark.parametrize("stdout", [
    lambda: FailingStdout(OSError(5, "Input/output error")),
    lambda: FailingStdout(BrokenPipeError(32, "Broken pipe"), on="flush"),
    closed_stdout,
], ids=["write", "flush", "closed"])
@pytest.mark.parametrize("parallel", [False, True], ids=["sequential", "parallel"])
def test_a_plan_that_cannot_be_printed_is_a_warning_and_the_result_is_kept(parallel, stdout):
    with contextlib.redirect_stdout(stdout()), pytest.warns(RuntimeWarning, match='option "print_plan": writing to '
                                                                                 "sys.stdout failed: [A-Za-z]+Error"):
        result = run(bell().to_graph(), print_plan=True, parallel=parallel)
    assert result.counts == {"00": 512, "11": 512}


@pytest.mark.parametrize("parallel", [False, True], ids=["sequential", "parallel"])
def test_a_failing_plan_print_still_raises_where_asked(parallel):
    # Where warnings are errors, and for what is not an Exception.
    with contextlib.redirect_stdout(closed_stdout()), warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning, match="print_plan"):
            run(bell().to_graph(), print_plan=True, parallel=parallel)
    with contextlib.redirect_stdout(FailingStdout(KeyboardInterrupt())), pytest.raises(KeyboardInterrupt):
        run(bell().to_graph(), print_plan=True, parallel=parallel)


def test_without_print_nothing_is_written(capfd):
    run(bell().to_graph())
    assert capfd.readouterr().out == ""


class Stamped(io.StringIO):
    """A stdout that notes when the circuit print, the last step before the
    engine starts, arrives."""

    def write(self, text):
        self.printed = time.perf_counter()
        return super().write(text)


@pytest.mark.parametrize("parallel", [False, True], ids=["sequential", "parallel"])
def test_other_python_threads_run_while_the_engine_runs(parallel):
    c = Circuit(22)
    for q in list(range(22)) * 2:
        c.h(q)  # H twice: back to one outcome, so the run is all engine
    g = c.to_graph()
    out = Stamped()
    finished = []

    def simulate():
        BasicSimulator().execute(g, {"parallel": parallel, "print_circuit": True})
        finished.append(time.perf_counter())

    worker = threading.Thread(target=simulate)
    ticks = []
    with contextlib.redirect_stdout(out):
        worker.start()
        while worker.is_alive():
            ticks.append(time.perf_counter())
            time.sleep(0.001)
        worker.join()
    window = [t for t in ticks if out.printed <= t <= finished[0]]
    edges = [out.printed] + window + [finished[0]]
    longest_wait = max(b - a for a, b in zip(edges, edges[1:]))
    # A lock held for the whole engine run would stop this thread for all of it.
    assert longest_wait < (finished[0] - out.printed) / 2
