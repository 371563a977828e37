// The fixed cost of a run around its gates, on a 24-qubit state: an empty
// circuit from the engine's construction to its outcome (state made and
// zeroed, keys summed, norm, normalisation), beside a plain read-modify-
// write pass over the same number of amplitudes measured in the same run,
// and the peak memory each case reached, in state vectors.
// Targets (two threads): an empty execute with "mqubits" [0] within 6 plain
// passes; peak one state vector plus what the result holds.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <omp.h>

#include "plain_pass.h"
#include "simulator/engine/state_engine.h"
#include "simulator_circuits.h"

namespace {

using namespace tessel;
using bench::Clock;
using bench::seconds_since;

constexpr unsigned qubits = 24;
constexpr int runs = 7;

// The process's resident peak, in bytes, since the last reset.
uint64_t peak_resident() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}
uint64_t resident() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double plain_pass_seconds() {
    StateVector state(qubits);
    return bench::fastest_plain_pass(reinterpret_cast<double*>(state.data()), 2 * state.size(), 3 * runs);
}

struct Case {
    const char* name;
    Circuit circuit;
    OutcomeRequest request;
};

}  // namespace

int main() {
    const double plain = plain_pass_seconds();
    const double state_bytes = 16.0 * static_cast<double>(uint64_t{1} << qubits);
    std::printf("bench_state_setup: %u qubits, %d threads; plain pass %.2f ms\n", qubits, omp_get_max_threads(),
                plain * 1e3);
    std::printf("%-34s %9s %9s %13s\n", "case", "ms", "x plain", "peak states");

    OutcomeRequest marginal;
    marginal.mqubits = {0};
    marginal.shots = 1024;
    OutcomeRequest every_qubit;
    every_qubit.shots = 1024;
    every_qubit.probability_vector = true;
    const std::vector<Case> cases = {
        {"empty, mqubits [0]", bench::empty_circuit(qubits), marginal},
        {"empty, every qubit", bench::empty_circuit(qubits), every_qubit},
        {"H on every qubit, mqubits [0]", bench::hadamard_layer(qubits), marginal},
    };
    for (const Case& c : cases) {
        double best = 1e300;
        uint64_t peak = 0;
        for (int r = 0; r < runs; ++r) {
            const uint64_t before = resident();
            reset_peak();
            const auto start = Clock::now();
            {
                StateEngine engine(c.circuit, BlockSettings{});
                engine.run();
                RunOutcome outcome = engine.finish(c.request);
            }
            best = std::min(best, seconds_since(start));
            peak = std::max(peak, peak_resident() - before);
        }
        std::printf("%-34s %9.2f %9.2f %13.2f\n", c.name, best * 1e3, best / plain, static_cast<double>(peak) / state_bytes);
    }
    return 0;
}
