"""The simulator's state split over MPI ranks. Each case starts mpirun with a
script from tests/python/mpi on one machine (ranks oversubscribe its cores,
one thread each) and reads what every rank printed."""

import os
import shutil
import subprocess
import sys

import pytest

from tessel import BasicSimulator, Circuit

HERE = os.path.dirname(os.path.abspath(__file__))
pytestmark = pytest.mark.skipif(shutil.which("mpirun") is None, reason="no MPI launcher")


def mpirun(ranks, script, out, *arguments):
    """Runs the script on `ranks` ranks; each rank's lines, in rank order."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p), OMP_NUM_THREADS="1",
               # CI runs as root, which Open MPI refuses unless told.
               OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1",
               OMPI_MCA_rmaps_base_oversubscribe="1")
    done = subprocess.run(["mpirun", "--oversubscribe", "-np", str(ranks), "/usr/bin/python3",
                           os.path.join(HERE, "mpi", script), "--out", str(out), *arguments],
                          env=env, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    return [(out / f"rank-{r}.txt").read_text().splitlines() for r in range(ranks)]


@pytest.mark.parametrize("ranks, arguments", [(2, ()), (4, ()), (2, ("--mpi4py-first",))])
def test_every_rank_gets_the_one_process_results(tmp_path, ranks, arguments):
    lines = mpirun(ranks, "compare_with_one_process.py", tmp_path, *arguments)
    assert lines == [[f"rank {r} of {ranks}: 126 circuits agree"] for r in range(ranks)]


def test_failures_reach_every_rank_alike(tmp_path):
    lines = [line for rank in mpirun(2, "failures.py", tmp_path) for line in rank]
    expected = {
        "parameter function raising on rank 1": "ZeroDivisionError: division by zero",
        "too large": "MemoryError",
        "parallel with distributed": 'ValueError: options "parallel" and "distributed" cannot be used together',
        "mqubits out of range": 'IndexError: option "mqubits" names qubit 5',
    }
    for case, error in expected.items():
        found = [line for line in lines if line.startswith(case + ":")]
        assert len(found) == 2 and all(line.startswith(f"{case}: {error}") for line in found), (case, lines)


def test_a_rank_count_that_is_no_power_of_two_is_refused_on_every_rank(tmp_path):
    for rank in mpirun(3, "failures.py", tmp_path):
        assert "too large: RuntimeError: a distributed run needs a power of two of ranks, not 3" in rank


def test_without_mpirun_a_distributed_run_is_one_rank():
    c = Circuit(qubits=5, clbits=1)
    c.h(0).cnot(0, 4).rx(2, 0.4).measure(3, 0).x(1, condition=(0, "==", 0))
    one = c.run(BasicSimulator(), mqubits=[0, 1])
    alone = c.run(BasicSimulator(), distributed=True, mqubits=[0, 1])
    assert (alone.probabilities, alone.counts) == (one.probabilities, one.counts)
