"""The state split over MPI ranks on this one machine: for n = 26 and 28 and
1, 2 and 4 ranks, the time per gate per amplitude of a gate on a qubit
within the shares and of one on a qubit that picks the rank, and the bytes
each rank sends and receives for such a gate.

The ranks share this machine's cores (each takes its share of them as
threads) and its memory, so the figures say what the exchange costs next to
the gates, not how a cluster scales; docs/distributed.md turns them into
cluster estimates. Run as a script: it starts mpirun itself.
"""

import json
import os
import shutil
import subprocess
import sys
import time

SIZES = (26, 28)
RANKS = (1, 2, 4)
GATES = 4


def worker():
    from tessel import BasicSimulator, Circuit

    simulator = BasicSimulator()
    rank = int(os.environ.get("OMPI_COMM_WORLD_RANK", "0"))
    ranks = int(os.environ.get("OMPI_COMM_WORLD_SIZE", "1"))
    results = {}
    for n in SIZES:
        def timed(circuit):
            best = float("inf")
            for _ in range(2):
                start = time.perf_counter()
                circuit.run(simulator, distributed=True, mqubits=[0])
                best = min(best, time.perf_counter() - start)
            return best

        def per_gate(qubit):
            # Runs of G and 2G gates differ by G gates' time, and by nothing else.
            runs = []
            for count in (GATES, 2 * GATES):
                c = Circuit(qubits=n)
                for _ in range(count):
                    c.h(qubit)
                runs.append(timed(c))
            return (runs[1] - runs[0]) / GATES / 2**n

        # The lowest index bit lies within every share; the highest picks the
        # rank when there are several ranks.
        results[n] = {"within": per_gate(n - 1), "across": per_gate(0)}
    if rank == 0:
        print(json.dumps({"ranks": ranks, "results": results}), flush=True)


def main():
    if shutil.which("mpirun") is None:
        print("bench_distributed: no mpirun; skipped")
        return
    cores = os.cpu_count() or 1
    print(f"bench_distributed: H on a qubit within the shares and on one that picks the rank, {GATES} gates, "
          f"{cores} cores shared by the ranks")
    print(f"{'n':>3} {'ranks':>5} {'within ns/g/amp':>16} {'across ns/g/amp':>16} {'sent per rank-qubit gate':>25}")
    for ranks in RANKS:
        env = dict(os.environ, OMP_NUM_THREADS=str(max(1, cores // ranks)), OMPI_ALLOW_RUN_AS_ROOT="1",
                   OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1")
        done = subprocess.run(["mpirun", "--oversubscribe", "--bind-to", "none", "-np", str(ranks), "/usr/bin/python3",
                               __file__, "--worker"],
                              env=env, capture_output=True, text=True, timeout=3600)
        if done.returncode != 0:
            print(done.stdout + done.stderr)
            sys.exit(1)
        report = json.loads(done.stdout.strip().splitlines()[-1])
        for n in SIZES:
            figures = report["results"][str(n)]
            sent = 0 if ranks == 1 else 16 * 2**n // ranks
            print(f"{n:>3} {ranks:>5} {figures['within'] * 1e9:>16.3f} {figures['across'] * 1e9:>16.3f} "
                  f"{sent / 2**20:>21.0f} MiB")


if __name__ == "__main__":
    if "--worker" in sys.argv:
        worker()
    else:
        main()
