"""Well-known OpenQASM 2.0 programs (tests/python/qasm), read with
tessel.load_qasm and run on BasicSimulator, against an independent reading
of the same files (qasm_reference.py: textbook matrices, numpy states)."""

import glob
import math
import os

import numpy as np
import pytest

from qasm_reference import simulate
from tessel import BasicSimulator, load_qasm
from textbook_gates import equal_up_to_phase

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "qasm")
PROGRAMS = sorted(glob.glob(os.path.join(HERE, "*.qasm")))
MODES = pytest.mark.parametrize("parallel", [False, True], ids=["sequential", "parallel"])


@MODES
@pytest.mark.parametrize("path", PROGRAMS, ids=[os.path.basename(p)[:-5] for p in PROGRAMS])
def test_programs_run_as_the_independent_reference_says(path, parallel):
    with open(path) as file:
        probabilities, state = simulate(file.read())
    result = load_qasm(path).run(BasicSimulator(), parallel=parallel)
    n = int(round(math.log2(len(probabilities))))
    expected = {format(i, f"0{n}b"): p for i, p in enumerate(probabilities) if p > 1e-10}
    assert result.probabilities.keys() == expected.keys()
    last = max(expected)
    for key, p in expected.items():
        # The simulator's rounded constants leave about 1e-10 per gate; the
        # last key also takes up what the probabilities then miss of 1 (a few
        # 1e-9 after the 350 gates of every_gate).
        assert result.probabilities[key] == pytest.approx(p, abs=1e-8 if key == last else 1e-9), key
    if state is None:
        assert result.states == []
    else:
        assert equal_up_to_phase(np.array(result.states), state, 1e-9)


# Known answers, keys over the selected qubits, qubit 0 (q[0] of the first register) first.
@pytest.mark.parametrize("name,mqubits,answer", [
    ("ghz5", (), {"00000": 0.5, "11111": 0.5}),
    ("deutsch_jozsa", (0, 1, 2, 3), {"1010": 1.0}),
    ("bernstein_vazirani", (0, 1, 2, 3), {"1101": 1.0}),  # x[0] x[1] x[2] x[3] of the secret 1011
    ("adder4", (), {"0100000001": 1.0}),  # cin, a = 1, b = 0000, cout = 1: 1 + 15 = 16
    ("wstate3", (), {"001": 1 / 3, "010": 1 / 3, "100": 1 / 3}),
])
def test_known_answers(name, mqubits, answer):
    result = load_qasm(os.path.join(HERE, name + ".qasm")).run(BasicSimulator(), mqubits=list(mqubits))
    assert result.probabilities == pytest.approx(answer, abs=1e-9)


def test_grover_finds_its_mark():
    result = load_qasm(os.path.join(HERE, "grover3.qasm")).run(BasicSimulator())
    assert max(result.probabilities, key=result.probabilities.get) == "101"
    assert result.probabilities["101"] == pytest.approx(0.9453125, abs=1e-9)
