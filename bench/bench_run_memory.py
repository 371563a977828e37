"""The peak memory of whole BasicSimulator.execute runs against the estimate
of the memory guard, for a few sizes, sequentially and in parallel mode.

Each run happens in a fresh interpreter, which reports how far the run
raised its peak resident size (ru_maxrss) above everything before it. The
guard's estimate is the larger of its two stages: the simulation, and the
outcome tables built beside the vectors the simulation leaves. A measured
peak above the estimate means the guard can admit a run the machine cannot
hold; it makes this benchmark fail. Needs the test probe module of the build
(tests/python in the build folder, on PYTHONPATH as `make bench` sets it).
"""

import json
import os
import subprocess
import sys

CHILD = r"""
import json, resource, sys
import tessel_graph_probe as probe
from tessel import BasicSimulator, Circuit

sizes, spread = json.loads(sys.argv[1]), sys.argv[2] == "spread"
qubits = sum(sizes)
c = Circuit(sizes)
start = 0
for size in sizes:
    for q in range(start, start + size) if spread else [start]:
        c.h(q)
    for q in range(start, start + size - 1):
        c.cnot(q, q + 1)
    start += size
graph = c.to_graph()
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
result = BasicSimulator().execute(graph, {"parallel": len(sizes) > 1})
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
simulation = probe.simulation_peak(sizes)
outcomes = probe.outcome_peak(len(result.probabilities), qubits, False, 1024)
print(json.dumps({"measured": after - before, "simulation": simulation["total"],
                  "outcomes": simulation["output"] + simulation["runtime"] + outcomes["total"]}))
"""

# The qubits of each group (several groups run in parallel mode), and
# "spread" (every qubit under H: 2^n keys) or "ghz" (2 keys per group).
CASES = [
    ([20], "ghz"), ([22], "ghz"), ([24], "ghz"),
    ([12, 12], "ghz"), ([23, 1], "ghz"), ([21, 1, 1, 1], "ghz"),
    ([16], "spread"), ([18], "spread"), ([20], "spread"),
    ([10, 10], "spread"), ([19, 1], "spread"),
]


def main():
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    print("bench_run_memory: peak resident growth of one execute against the memory guard's estimate (MB)")
    print(f"  {'groups':>12} {'keys':>6} {'measured':>10} {'stage 1':>10} {'stage 2':>10} {'estimate':>10} "
          f"{'ratio':>6}")
    failed = False
    for sizes, spread in CASES:
        done = subprocess.run([sys.executable, "-c", CHILD, json.dumps(sizes), spread], env=env,
                              capture_output=True, text=True, check=True)
        figures = json.loads(done.stdout)
        estimate = max(figures["simulation"], figures["outcomes"])
        ratio = figures["measured"] / estimate
        failed = failed or ratio > 1
        print(f"  {'+'.join(map(str, sizes)):>12} {spread:>6} {figures['measured'] / 1e6:>10.1f} "
              f"{figures['simulation'] / 1e6:>10.1f} {figures['outcomes'] / 1e6:>10.1f} {estimate / 1e6:>10.1f} "
              f"{ratio:>6.2f}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
