"""Run under mpirun: random circuits with every gate of the table on every
qubit (the qubits that pick the rank among them), measurements, conditions
and several qubit selections, run with their state split over the ranks and
in this one process; every rank checks that the two agree to the bit.

Writes one line, "rank R of P: N circuits agree", to DIR/rank-R.txt for the
DIR given after --out (lines of ranks sharing one stream can run into each
other), or raises."""

import operator
import os
import random
import sys

if "--mpi4py-first" in sys.argv:
    from mpi4py import MPI  # noqa: F401  (MPI started by mpi4py before the module)

from tessel import BasicSimulator, Circuit

ONE_QUBIT = ["I", "H", "X", "Y", "Z", "X90", "Y90", "Z90", "S", "Sd", "T", "Td"]
ROTATIONS = ["Rx", "Ry", "Rz", "P"]
COMPARE = {"==": operator.eq, "!=": operator.ne, "<": operator.lt, ">": operator.gt, "<=": operator.le,
           ">=": operator.ge}


def random_circuit(rng, qubits):
    clbits = 3
    c = Circuit(qubits=qubits, clbits=clbits)
    for q in range(qubits):
        c.ry(q, 0.2 + 0.37 * q)
    live = list(range(qubits))
    for _ in range(rng.randint(10, 60)):
        if len(live) < 3:
            break
        rng.shuffle(live)
        condition = None
        if rng.random() < 0.25:
            bits = rng.sample(range(clbits), rng.randint(1, 2))
            comparison, constant = rng.choice(list(COMPARE)), rng.randint(0, 3)
            # The builder refuses a condition that no value of its bits meets.
            if any(COMPARE[comparison](value, constant) for value in range(2 ** len(bits))):
                condition = (bits, comparison, constant)
        kind = rng.random()
        if kind < 0.08:
            q = live.pop()
            c.measure(q, rng.randrange(clbits))
        elif kind < 0.45:
            c.gate(rng.choice(ONE_QUBIT), [live[0]], condition=condition)
        elif kind < 0.65:
            c.gate(rng.choice(ROTATIONS), [live[0]], [rng.uniform(-7, 7)], condition=condition)
        elif kind < 0.9:
            c.gate(rng.choice(["CNOT", "YCON", "ZCON"]), live[:2], condition=condition)
        else:
            c.ccx(*live[:3], condition=condition)
    return c


def small_mass_circuit(rng, qubits):
    """Qubits 0 and 1 read 1 with little mass, spread by H over the others
    into entries below the zero threshold."""
    c = Circuit(qubits=qubits)
    c.ry(0, rng.uniform(1e-4, 3e-4)).ry(1, rng.uniform(1e-4, 3e-4)).cnot(0, 1)
    for q in range(2, qubits):
        c.h(q)
    return c


def main():
    simulator = BasicSimulator()
    rng = random.Random(2026)
    checked = 0
    for trial in range(42):
        qubits = 4 + trial % 9
        c = random_circuit(rng, qubits) if trial < 40 else small_mass_circuit(rng, 12)
        selections = [None, [0, qubits - 1], [1]]
        for mqubits in selections:
            options = {} if mqubits is None else {"mqubits": mqubits}
            exchange = {"exchange_buffer": 1} if trial % 2 else {}
            one = c.run(simulator, **options)
            split = c.run(simulator, distributed=True, gather_state=True, **options, **exchange)
            if (split.probabilities, split.counts, split.states) != (one.probabilities, one.counts, one.states):
                raise SystemExit(f"trial {trial}, mqubits {mqubits}: the split state disagrees with one process")
            checked += 1
    rank, size = os.environ["OMPI_COMM_WORLD_RANK"], os.environ["OMPI_COMM_WORLD_SIZE"]
    with open(os.path.join(sys.argv[sys.argv.index("--out") + 1], f"rank-{rank}.txt"), "w") as out:
        print(f"rank {rank} of {size}: {checked} circuits agree", file=out)


main()
