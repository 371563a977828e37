// Peak memory of a 20-qubit circuit that measures every qubit. Kept as one
// vector for all 2^20 measurement histories, the run must peak below twice
// one state vector (the state plus the probability vector it returns).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <vector>

#include "model/circuit_model.h"
#include "model/gate_set.h"
#include "simulator/engine/state_engine.h"

namespace {

constexpr uint64_t qubits = 20;
constexpr double state_bytes = 16.0 * (uint64_t{1} << qubits);

double peak_resident_bytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
}

tessel::GateUnit unit(int32_t code, uint64_t q, uint64_t q2 = tessel::no_qubit) {
    tessel::GateUnit u;
    u.code = code;
    u.name = tessel::gate_name_of(code);
    u.qubit = q;
    u.qubit2 = q2;
    u.qubit_count = q2 == tessel::no_qubit ? 1 : 2;
    return u;
}

// H on every qubit, a CNOT chain, then one step measuring every qubit.
tessel::Circuit measured_circuit() {
    tessel::Circuit c;
    c.qubit_number = qubits;
    c.clbit_number = qubits;
    tessel::CircuitUnit hadamards, measures;
    for (uint64_t q = 0; q < qubits; ++q) hadamards.units.push_back(unit(tessel::H, q));
    hadamards.qubit_sum = qubits;
    c.layers.push_back(hadamards);
    for (uint64_t q = 0; q + 1 < qubits; ++q) {
        tessel::CircuitUnit step;
        step.units.push_back(unit(tessel::CNOT, q, q + 1));
        for (uint64_t other = 0; other < qubits; ++other) {
            if (other != q && other != q + 1) step.units.push_back(unit(tessel::I, other));
        }
        step.qubit_sum = qubits;
        c.layers.push_back(step);
    }
    for (uint64_t q = 0; q < qubits; ++q) {
        tessel::GateUnit m = unit(tessel::MEASURE, q);
        m.clbit = q;
        measures.units.push_back(m);
    }
    measures.qubit_sum = qubits;
    measures.measure_count = qubits;
    c.layers.push_back(measures);
    c.circuit_number = c.layers.size();
    return c;
}

double baseline = 0, peak = 0;

void measure_every_qubit(benchmark::State& st) {
    const tessel::Circuit circuit = measured_circuit();
    baseline = peak_resident_bytes();
    for (auto _ : st) {
        tessel::StateEngine engine(circuit);
        engine.run();
        // The probability of every basis state, as an execute without
        // "mqubits" asks for it (its keyed map, 2^20 strings, is the
        // result's own and not counted here).
        tessel::OutcomeRequest request;
        request.keyed = false;
        request.probability_vector = true;
        const tessel::RunOutcome outcome = engine.finish(request);
        benchmark::DoNotOptimize(outcome.probability_vector.data());
        if (!outcome.final_state.empty()) st.SkipWithError("a measured circuit must have no final state");
    }
    peak = peak_resident_bytes();
    st.counters["peak_per_state"] = peak / state_bytes;
    st.counters["growth_per_state"] = (peak - baseline) / state_bytes;
}

}  // namespace

BENCHMARK(measure_every_qubit)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (peak == 0) return 0;  // filtered out
    std::printf("\n%llu qubits, every qubit measured: peak resident %.1f MB = %.2f state vectors "
                "(%.2f above the %.1f MB before the run); limit 2\n",
                static_cast<unsigned long long>(qubits), peak / 1e6, peak / state_bytes,
                (peak - baseline) / state_bytes, baseline / 1e6);
    return peak < 2 * state_bytes ? 0 : 1;
}
