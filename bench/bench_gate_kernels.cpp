// Time of each gate kernel on a 24-qubit state, as a ratio to one plain
// read-modify-write pass over the same vector on the same threads.
// Target: every one-qubit gate at most 1.2 times the plain pass.
//
// The machine's speed drifts (other work shares its two cores, and a virtual
// machine loses whole scheduler ticks of a core now and then), so each
// benchmark alternates the plain pass with the gate 21 times. The verdict
// uses the best of each, the time the kernel takes when nothing interrupts
// it; the median of the ratios of neighbouring runs is shown beside it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "simulator/gate_kernels.h"
#include "simulator/gate_set.h"
#include "simulator/state_vector.h"

namespace {

using tessel::amplitude;
using tessel::GateUnit;
using Clock = std::chrono::steady_clock;

constexpr unsigned qubits = 24;
constexpr double target_ratio = 1.2;
// Every target qubit, from the most significant bit (qubit 0) to the least
// (qubit 23): each makes runs of a different length, and each length takes
// its own path through the kernels.
constexpr int first_target = 0, last_target = static_cast<int>(qubits) - 1;

// The engine's own storage, so that the plain pass and the gates run over
// the same kind of memory. Amplitudes with random parts, none of them zero:
// a divider takes less time on a zero, so a state with zero parts would make
// H look faster than it is, and the gates before each benchmark would decide
// how many zeros it meets.
tessel::StateVector& state() {
    static tessel::StateVector s = [] {
        tessel::StateVector v(qubits);
        std::mt19937_64 rng(24);
        std::uniform_real_distribution<double> part(0.5 / 4096, 1.5 / 4096);
        for (size_t i = 0; i < v.size(); ++i) {
            const double re = part(rng), im = part(rng);
            v.data()[i] = amplitude(rng() % 2 ? re : -re, rng() % 2 ? im : -im);
        }
        return v;
    }();
    return s;
}

// Built for the widest vectors the processor has, like the kernels: the
// baseline build issues four times the instructions, and when the core runs
// slow it takes longer than the memory needs.
__attribute__((target_clones("avx512f", "avx2", "default"))) void plain_pass() {
    double* a = reinterpret_cast<double*>(state().data());
    const size_t doubles = 2 * state().size();
    static volatile double scale_source = 1.0;
    const double scale = scale_source;
#pragma omp parallel for schedule(static)
    for (size_t j = 0; j < doubles; ++j) a[j] = a[j] * scale;
    benchmark::ClobberMemory();
}

GateUnit unit_for(int32_t code, uint64_t target) {
    GateUnit u;
    u.code = code;
    u.name = tessel::gate_name_of(code);
    u.angle = tessel::gate_uses_angle(code) ? 33.0 : tessel::no_angle;
    // Controls away from the target.
    const uint64_t control = target == 0 ? 1 : 0;
    const uint64_t control2 = target == 2 ? 3 : 2;
    switch (tessel::gate_qubit_count(code)) {
        case 3: u.qubit = control, u.qubit2 = control2, u.qubit3 = target, u.qubit_count = 3; break;
        case 2: u.qubit = control, u.qubit2 = target, u.qubit_count = 2; break;
        default: u.qubit = target;
    }
    return u;
}

double seconds_of(void (*f)(const GateUnit&), const GateUnit& u) {
    const auto start = Clock::now();
    f(u);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void apply(const GateUnit& u) {
    tessel::apply_gate(state().data(), qubits, u);
    benchmark::ClobberMemory();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void gate_against_plain(benchmark::State& st) {
    const GateUnit u = unit_for(static_cast<int32_t>(st.range(0)), static_cast<uint64_t>(st.range(1)));
    std::vector<double> plain_times, gate_times, ratios;
    for (auto _ : st) {
        const double plain = seconds_of([](const GateUnit&) { plain_pass(); }, u);
        const double gate = seconds_of(apply, u);
        plain_times.push_back(plain);
        gate_times.push_back(gate);
        ratios.push_back(gate / plain);
        st.SetIterationTime(gate);
    }
    st.counters["plain_ms"] = median(plain_times) * 1e3;
    st.counters["gate_ms"] = median(gate_times) * 1e3;
    st.counters["median_ratio"] = median(ratios);
    st.counters["ratio"] = *std::min_element(gate_times.begin(), gate_times.end()) /
                           *std::min_element(plain_times.begin(), plain_times.end());
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) ratios_[r.run_name.function_name] = r.counters.at("ratio");
        }
    }
    // Null for a benchmark that did not run.
    const double* ratio(const std::string& name) const {
        const auto found = ratios_.find(name);
        return found == ratios_.end() ? nullptr : &found->second;
    }

private:
    std::map<std::string, double> ratios_;
};

std::string name_of(int32_t code, int target) {
    return "gate_vs_plain/" + tessel::gate_name_of(code) + "/target:" + std::to_string(target);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    state();  // allocate and touch before timing
    // I does nothing, so it is left out.
    for (int32_t code = tessel::H; code < tessel::MEASURE; ++code) {
        for (int target = first_target; target <= last_target; ++target) {
            benchmark::RegisterBenchmark(name_of(code, target).c_str(), gate_against_plain)
                ->Args({code, target})
                ->UseManualTime()
                ->Iterations(21);
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // One row per target qubit, one column per gate.
    std::printf("\nGate time / plain read-modify-write pass over 2^%u amplitudes (best of 21 runs each)\n", qubits);
    std::printf("%-6s", "target");
    for (int32_t code = tessel::H; code < tessel::MEASURE; ++code) std::printf(" %6s", tessel::gate_name_of(code).c_str());
    std::printf("\n");
    bool complete = true;
    double largest = 0;
    std::string largest_at;
    for (int target = first_target; target <= last_target; ++target) {
        std::printf("%-6d", target);
        for (int32_t code = tessel::H; code < tessel::MEASURE; ++code) {
            const double* ratio = reporter.ratio(name_of(code, target));
            if (!ratio) {
                std::printf(" %6s", "-");  // filtered out
                complete = false;
                continue;
            }
            std::printf(" %6.3f", *ratio);
            if (tessel::gate_qubit_count(code) == 1 && *ratio > largest) {
                largest = *ratio;
                largest_at = tessel::gate_name_of(code) + " on qubit " + std::to_string(target);
            }
        }
        std::printf("\n");
    }
    if (!largest_at.empty()) std::printf("largest one-qubit ratio: %.3f (%s)\n", largest, largest_at.c_str());
    std::printf("one-qubit gates within %.1fx the plain pass: %s%s\n", target_ratio, largest <= target_ratio ? "yes" : "NO",
                complete ? "" : " (some benchmarks filtered out)");
    benchmark::Shutdown();
    // Timings on a shared machine vary from run to run: the verdict is
    // printed for a reader to judge, and does not stop the other benchmarks.
    return 0;
}
