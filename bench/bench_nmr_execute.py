"""What a trivial NMR.execute costs against the local task server, which runs
the task at once (a fixed result, no task delay): connecting, logging in,
pushing, the result and the close, as seen from Python.

Prints seconds per execute (median, mean and the slowest of the timed calls),
with the figure before the session waited on events (one-second polls and a
fixed second after the disconnect) beside it. The client library's console
lines are kept off the terminal while it runs.
"""

import contextlib
import os
import statistics
import sys
import time

from tessel import NMR, Circuit
from tessel.taskserver import ServerThread, TaskServer, fixed_executor

CALLS = 20
WARM_UP = 2
BEFORE = "3.0 to 3.6 s"


@contextlib.contextmanager
def console_silenced():
    """Sends file descriptors 1 and 2 (where the library writes) to /dev/null."""
    sys.stdout.flush()
    sys.stderr.flush()
    saved = [os.dup(1), os.dup(2)]
    with open(os.devnull, "w") as null:
        os.dup2(null.fileno(), 1)
        os.dup2(null.fileno(), 2)
    try:
        yield
    finally:
        os.dup2(saved[0], 1)
        os.dup2(saved[1], 2)
        for fd in saved:
            os.close(fd)


def main():
    circuit = Circuit(qubits=1)
    circuit.x(0)
    login = {"username": "alice", "password": "secret"}
    samples = []
    server = TaskServer({"alice": "secret"}, port=0, executor=fixed_executor([0.0, 1.0]))
    with ServerThread(server) as running, console_silenced():
        for call in range(WARM_UP + CALLS):
            start = time.perf_counter()
            circuit.run(NMR(), port=running.port, **login)
            if call >= WARM_UP:
                samples.append(time.perf_counter() - start)
    print(f"bench_nmr_execute: 1 qubit, X, local task server without task delay, {CALLS} executes")
    print(f"  execute   median {statistics.median(samples):7.3f} s   mean {statistics.fmean(samples):7.3f} s   "
          f"slowest {max(samples):7.3f} s   (before: {BEFORE})")


if __name__ == "__main__":
    main()
