"""Writing OpenQASM 2.0: what Circuit.to_qasm() writes, from_qasm reads back
to the same gates, parameters to the bit, conditions, definitions and calls;
other readers run it as the same circuit; what OpenQASM 2 cannot say is
refused."""

import math

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from graph_reading import body, evaluate, incoming
from qasm_reference import simulate
from tessel import BasicSimulator, Circuit, Definition, from_qasm
from textbook_gates import equal_up_to_phase

PROBE = [0.37, -1.21, 2.5]  # call values at which body parameters are compared
FIXED = ["I", "H", "X", "Y", "Z", "X90", "Y90", "Z90", "S", "Sd", "T", "Td"]
ROTATIONS = ["Rx", "Ry", "Rz", "P"]
TWO = ["CNOT", "YCON", "ZCON"]
ANGLES = st.floats(allow_nan=False, allow_infinity=False)


def bits(value):
    return float(value).hex()


def described(circuit):
    """What the circuit hands a backend, vertex by vertex in program order; a
    measurement of several qubits counts as its single measurements."""
    g = circuit.to_graph()

    def describe(v, probe=None):
        vertex = g.vs[v]
        params = vertex["params"] or []
        if probe is not None:
            params = evaluate(params, vertex["pindex"], probe)
        common = (vertex["type"], vertex["name"], tuple(bits(p) for p in params), tuple(vertex["pindex"] or ()),
                  vertex["cmp"], vertex["constant"], tuple(incoming(g, v, "conbit")))
        if vertex["name"] == "MEASURE":
            return [common + ((q,), (c,)) for q, c in zip(vertex["qubits"], incoming(g, v, "clbit"))]
        return [common + (tuple(vertex["qubits"]), ())]

    bodies, taken = {}, set()
    for root in g.vs.select(**{"def_ne": None}):
        vertices = body(g, root["def"])
        taken |= set(vertices) | {root.index}
        bodies[root["def"]] = [d for u in vertices for d in describe(u, PROBE)]
    top = [d for v in range(g.vcount()) if v not in taken and g.vs[v]["type"] in (0, 1) for d in describe(v)]
    return circuit.num_qubits, circuit.num_clbits, top, bodies


@st.composite
def definitions(draw):
    inner = Definition("inner", qubits=draw(st.integers(1, 2)), params=draw(st.integers(0, 2)))

    def value(d):
        if d.num_params and draw(st.booleans()):
            return d.param(draw(st.integers(0, d.num_params - 1)))
        return draw(ANGLES)

    for _ in range(draw(st.integers(1, 5))):
        q = draw(st.integers(0, inner.num_qubits - 1))
        kind = draw(st.sampled_from(["fixed", "rotation", "standard", "two"]))
        if kind == "fixed":
            inner.gate(draw(st.sampled_from(FIXED)), [q])
        elif kind == "rotation":
            inner.gate(draw(st.sampled_from(ROTATIONS)), [q], [value(inner)])
        elif kind == "standard":  # angles computed from the call's values
            inner.u3(q, value(inner), value(inner), value(inner))
            if inner.num_qubits == 2:
                inner.cu3(q, 1 - q, value(inner), value(inner), value(inner)).crx(1 - q, q, value(inner))
        elif inner.num_qubits == 2:
            inner.gate(draw(st.sampled_from(TWO)), [q, 1 - q])
    outer = Definition("outer", qubits=inner.num_qubits + 1, params=1)
    outer.h(0).call(inner, list(range(1, inner.num_qubits + 1)),
                    [draw(st.sampled_from([outer.param(0), -0.0, 1e-300]))] * inner.num_params)
    return inner, outer


@st.composite
def circuits(draw):
    qubits, clbits = draw(st.integers(1, 4)), draw(st.integers(0, 4))
    runs, at = [], 0  # conditions read whole runs of bits, most significant (highest) first
    while at < clbits:
        size = draw(st.integers(1, clbits - at))
        runs.append(list(range(at + size - 1, at - 1, -1)))
        at += size
    inner, outer = draw(definitions())
    c = Circuit(qubits, clbits)
    measured = set()
    for _ in range(draw(st.integers(0, 12))):
        live = [q for q in range(qubits) if q not in measured]
        if not live:
            break
        condition = None
        if runs and draw(st.booleans()):
            run = draw(st.sampled_from(runs))
            condition = (run, "==", draw(st.integers(0, 2 ** len(run) - 1)))
        picked = draw(st.permutations(live))
        kind = draw(st.sampled_from(["fixed", "rotation", "two", "ccx", "measure", "inner", "outer", "all"]))
        if kind == "fixed":
            c.gate(draw(st.sampled_from(FIXED)), picked[:1], condition=condition)
        elif kind == "rotation":
            c.gate(draw(st.sampled_from(ROTATIONS)), picked[:1], [draw(ANGLES)], condition)
        elif kind == "two" and len(live) >= 2:
            c.gate(draw(st.sampled_from(TWO)), picked[:2], condition=condition)
        elif kind == "ccx" and len(live) >= 3:
            c.ccx(*picked[:3], condition=condition)
        elif kind == "measure" and clbits:
            c.measure(picked[0], draw(st.integers(0, clbits - 1)))
            measured.add(picked[0])
        elif kind in ("inner", "outer"):
            d = inner if kind == "inner" else outer
            if len(live) >= d.num_qubits:
                c.call(d, picked[:d.num_qubits], [draw(ANGLES) for _ in range(d.num_params)], condition)
        elif kind == "all" and not measured and clbits >= qubits:
            c.measure_all()
            measured.update(range(qubits))
    return c


@settings(max_examples=200, deadline=None, derandomize=True)
@given(circuits())
def test_what_is_written_reads_back_as_the_same_circuit(c):
    text = c.to_qasm()
    back = from_qasm(text)
    assert described(back) == described(c)
    assert back.to_qasm() == text


def test_the_text_itself():
    d = Definition("rot", qubits=2, params=2)
    d.rx(0, d.param(1)).crz(0, 1, d.param(0)).y90(1)
    c = Circuit(3, 3)
    c.h(0).p(1, -0.5).ycon(0, 2).call(d, [2, 0], [1e-05, math.pi]).measure(0, 2)
    c.x(1, condition=([2, 1], "==", 2))
    assert c.to_qasm() == """OPENQASM 2.0;
include "qelib1.inc";
gate y90 a { sdg a; h a; s a; h a; s a; }
gate ycon a, b { sdg a; cy a, b; }
gate rot(p0, p1) a0, a1 {
  rx(p1) a0;
  rz(p0 / 2.0) a1;
  cx a0, a1;
  rz(-(p0 / 2.0)) a1;
  cx a0, a1;
  y90 a1;
}
qreg q[3];
creg c0[1];
creg c1[2];
h q[0];
u1(-0.5) q[1];
ycon q[0], q[2];
rot(1.0e-05, 3.141592653589793) q[2], q[0];
measure q[0] -> c1[1];
if(c1==2) x q[1];
"""


def test_other_readers_run_the_written_circuit_the_same():
    # The reference expands the written gate definitions with textbook qelib1
    # matrices: X90, Y90, Z90 and YCON's definitions are their exact matrices.
    d = Definition("layer", qubits=2, params=1)
    d.x90(0).y90(1).ycon(1, 0).z90(0).cry(0, 1, d.param(0))
    c = Circuit(3)
    c.ry(0, 0.3).h(1).h(2).call(d, [0, 2], [0.8]).ycon(2, 1).cy(1, 0).y90(2)
    _, state = simulate(c.to_qasm())
    assert equal_up_to_phase(np.array(c.run(BasicSimulator()).states), state, 1e-9)


def python_function_param():
    d = Definition("f", qubits=1, params=1)
    d.rx(0, d.param(lambda v: 2 * v, 0))
    return Circuit(1).call(d, [0], [0.5])


def definition(name="d", qubits=1, build=lambda d: d.x(0)):
    d = Definition(name, qubits=qubits)
    build(d)
    return d


@pytest.mark.parametrize("build,message", [
    (python_function_param, "is a Python function"),
    (lambda: Circuit(1, 1).call(definition(build=lambda d: d.measure(0, 0)), [0]), "measures"),
    (lambda: Circuit(1, 1).call(definition(build=lambda d: d.x(0, condition=(0, "==", 1))), [0]),
     "conditional X"),
    (lambda: Circuit(1).call(definition("Bell"), [0]), "'Bell' is not an OpenQASM name"),
    (lambda: Circuit(1).call(definition("cx"), [0]), "'cx' is taken"),
    (lambda: Circuit(1).call(definition("x90"), [0]), "'x90' is taken"),
    (lambda: Circuit(1).call(definition(qubits=0, build=lambda d: d), []), "has no qubits"),
    (lambda: Circuit(1, 1).x(0, condition=(0, "!=", 1)), "comparison other than =="),
    (lambda: Circuit(1, 2).x(0, condition=([0, 1], "==", 1)), r"reads classical bits \[0, 1\]"),
    (lambda: Circuit(1, 3).x(0, condition=([1, 0], "==", 1)).x(0, condition=([2, 1], "==", 1)), "overlapping"),
    (lambda: Circuit(1).gate("G", [0]), "'G' is not a gate of the table"),
    (lambda: Circuit(1).rx(0, math.inf), "a parameter of Rx is inf"),
])
def test_what_openqasm_2_cannot_say_is_refused(build, message):
    with pytest.raises(ValueError, match="cannot write the circuit as OpenQASM 2: .*" + message):
        build().to_qasm()
