"""What one small BasicSimulator.execute costs as seen from Python: three
qubits, a Bell pair and a measurement, options included, Result converted.

Prints microseconds per call (median and mean over the timed calls) for the
call alone on a prepared graph, the same call in parallel mode, and a call
that first turns the circuit into its graph.
"""

import statistics
import time

from tessel import BasicSimulator, Circuit

CALLS = 2000
WARM_UP = 200


def small_circuit():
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
    circuit = small_circuit()
    graph = circuit.to_graph()
    options = {"shots": 1024}
    parallel_options = {"shots": 1024, "parallel": True}

    cases = [
        ("execute, prepared graph", lambda: simulator.execute(graph, options)),
        ("execute, prepared graph, parallel", lambda: simulator.execute(graph, parallel_options)),
        ("to_graph + execute", lambda: circuit.run(simulator, shots=1024)),
    ]
    print(f"bench_execute: 3 qubits, H + CNOT + MEASURE, {CALLS} calls each")
    for name, call in cases:
        median, mean = timed(call)
        print(f"  {name:<36} median {median:8.1f} us   mean {mean:8.1f} us")


if __name__ == "__main__":
    main()
