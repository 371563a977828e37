"""What one small run costs as seen from Python: three qubits, a Bell pair
and a measurement, 1024 shots, options included, Result made.

Prints microseconds per call (median and mean over the timed calls) for
building the Circuit, making its graph, execute on a prepared graph (also in
parallel mode), Circuit.run of a circuit run before (its graph is kept) and
of a new circuit (graph made, then executed), and everything together.
Targets on a quiet machine: execute at most 10 us, Circuit.run at most 30 us.
"""

import statistics
import time

from tessel import BasicSimulator, Circuit

CALLS = 2000
WARM_UP = 200


def bell():
    c = Circuit(qubits=3, clbits=1)
    c.h(0).cnot(0, 1).measure(2, 0)
    return c


def timed(call):
    for _ in range(WARM_UP):
        call()
    samples = []
    for _ in range(CALLS):
        start = time.perf_counter_ns()
        call()
        samples.append(time.perf_counter_ns() - start)
    return statistics.median(samples) / 1000, statistics.fmean(samples) / 1000


def main():
    simulator = BasicSimulator()
    circuit = bell()
    graph = circuit.to_graph()
    options = {"shots": 1024}
    parallel_options = {"shots": 1024, "parallel": True}
    fresh = [bell() for _ in range(CALLS + WARM_UP)]

    def run_fresh():
        return fresh.pop().run(simulator, shots=1024)

    cases = [
        ("build the Circuit", bell),
        ("to_graph", circuit.to_graph),
        ("execute, prepared graph", lambda: simulator.execute(graph, options)),
        ("execute, prepared graph, parallel", lambda: simulator.execute(graph, parallel_options)),
        ("Circuit.run, circuit run before", lambda: circuit.run(simulator, shots=1024)),
        ("Circuit.run, new circuit", run_fresh),
        ("build + Circuit.run", lambda: bell().run(simulator, shots=1024)),
    ]
    print(f"bench_execute: 3 qubits, H + CNOT + MEASURE, {CALLS} calls each (targets: execute <= 10 us, "
          "Circuit.run <= 30 us)")
    for name, call in cases:
        median, mean = timed(call)
        print(f"  {name:<36} median {median:8.1f} us   mean {mean:8.1f} us")


if __name__ == "__main__":
    main()
