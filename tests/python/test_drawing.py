"""The text diagram of a circuit (Circuit.draw(), print(circuit))."""

from tessel import Circuit, Definition


def test_wires_gates_measurements_and_conditions():
    c = Circuit(3, 2)
    c.h(0).cnot(0, 2).ry(1, 0.5).measure([0, 1], [0, 1])
    c.x(2, condition=(1, "==", 1)).z(2, condition=([0, 1], "<=", 2))
    assert c.draw() == "\n".join([
        "q0: ─H──●───────────M→c0────────────────────",
        "        │",
        "q1: ────┼──Ry(0.5)──M→c1────────────────────",
        "        │",
        "q2: ────X───────────────────X────────Z──────",
        "                          c1==1  c[0,1]<=2",
    ])
    assert str(c) == c.draw()
    assert repr(c) == "<Circuit: 3 qubits, 2 clbits, 6 operations>"


def test_calls_controlled_gates_and_other_names():
    d = Definition("rot", 2, 1)
    d.rx(0, d.param(0))
    c = Circuit(4)
    c.call(d, [3, 1], [0.3]).ycon(0, 3).ccx(3, 0, 2).gate("G", [0, 2], [1.5])
    assert c.draw() == "\n".join([
        "q0: ───────────────●────●──G(1.5)──",
        "                   │    │    │",
        "q1: ────rot[1]─────┼────┼────┼─────",
        "          │        │    │    │",
        "q2: ──────┼────────┼────X──G(1.5)──",
        "          │        │    │",
        "q3: ─rot[0](0.3)──YCON──●──────────",
    ])


def test_empty_circuits():
    assert Circuit(2).draw() == "q0: ─\n\nq1: ─"
    assert Circuit(0).draw() == "(no qubits)"
