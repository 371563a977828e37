"""Run under mpirun: failures on every rank, or on one rank only, reach
every rank as the same exception, and no rank waits for ever. Writes each
rank's exception, one line per case, to DIR/rank-R.txt for the DIR given
after --out."""

import os
import sys

from tessel import BasicSimulator, Circuit

rank = int(os.environ.get("OMPI_COMM_WORLD_RANK", "0"))
out = open(os.path.join(sys.argv[sys.argv.index("--out") + 1], f"rank-{rank}.txt"), "w")


def report(name, call):
    try:
        call()
    except Exception as e:  # noqa: BLE001  (the test compares what each rank raised)
        print(f"{name}: {type(e).__name__}: {e}", file=out, flush=True)
    else:
        print(f"{name}: no error", file=out, flush=True)


def raising_on_rank_one():
    from tessel import Definition
    d = Definition("d", qubits=1, params=1)
    d.rx(0, d.param(lambda v: 1 / 0 if rank == 1 else v, 0))
    c = Circuit(qubits=3)
    c.call(d, [0], [0.5])
    c.run(BasicSimulator(), distributed=True)


def too_large():
    Circuit(qubits=40).h(0).run(BasicSimulator(), distributed=True)


report("parameter function raising on rank 1", raising_on_rank_one)
report("too large", too_large)
report("parallel with distributed", lambda: Circuit(qubits=2).run(BasicSimulator(), distributed=True, parallel=True))
report("mqubits out of range", lambda: Circuit(qubits=2).run(BasicSimulator(), distributed=True, mqubits=[5]))
