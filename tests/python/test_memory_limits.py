"""Runs and reads under an address-space limit (ulimit -v): what does not fit
is a MemoryError, the process lives on, and nothing already held is lost."""

import os
import subprocess
import sys

import pytest

SCRIPT = r"""
import resource
import sys

from tessel import BasicSimulator, Circuit

MiB = 1 << 20


def mapped():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))


def limit(room):
    # The limit sits `room` above what the process maps now, as `ulimit -v`
    # would leave it on a machine where the interpreter maps that much.
    resource.setrlimit(resource.RLIMIT_AS, (mapped() + room, resource.RLIM_INFINITY))


def unlimit():
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))


def measured(n):
    c = Circuit(n, n)
    for q in range(n):
        c.h(q)
    return c.measure(list(range(n)), list(range(n)))


def attempt(label, work):
    try:
        outcome = work()
    except MemoryError:
        outcome = "MemoryError"
    print(label, outcome, flush=True)


graphs = {n: measured(n).to_graph() for n in (17, 22, 25)}
for parallel in (False, True):
    mode = "parallel" if parallel else "sequential"
    # Refused before the state is allocated, and, at 22 qubits, by the
    # outcome table's guard while the state is held.
    for n, room in ((25, 600 * MiB), (22, 300 * MiB)):
        limit(room)
        attempt(f"{mode} {n}", lambda: BasicSimulator().execute(graphs[n], {"parallel": parallel}))
        unlimit()
    # A result whose probabilities fit as a table but not as a dict.
    result = BasicSimulator().execute(graphs[17], {"parallel": parallel, "shots": 10})
    limit(8 * MiB)
    attempt(f"{mode} read", lambda: len(result.probabilities))
    attempt(f"{mode} counts", lambda: sum(result.counts.values()))
    unlimit()
    attempt(f"{mode} read again", lambda: (len(result.probabilities), round(sum(result.probabilities.values()), 9)))
bell = Circuit(2).h(0).cnot(0, 1)
attempt("after", lambda: bell.run(BasicSimulator()).counts)
"""


@pytest.mark.parametrize("threads", ["1", "default"])
def test_what_does_not_fit_under_an_address_space_limit_is_a_memory_error(threads):
    env = os.environ | {"PYTHONPATH": os.pathsep.join(sys.path)}
    # A sanitizer's allocator would end the process where malloc fails.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":allocator_may_return_null=1"
    if threads == "default":
        env.pop("OMP_NUM_THREADS", None)
    else:
        env["OMP_NUM_THREADS"] = threads
    done = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True, env=env, timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    expected = []
    for mode in ("sequential", "parallel"):
        expected += [f"{mode} 25 MemoryError", f"{mode} 22 MemoryError", f"{mode} read MemoryError",
                     f"{mode} counts 10", f"{mode} read again (131072, 1.0)"]
    assert done.stdout.splitlines() == expected + ["after {'00': 512, '11': 512}"]
