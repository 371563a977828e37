// Time of each gate kernel on a 24-qubit state, as a ratio to one plain
// read-modify-write pass over the same vector on the same threads (the faster
// of two shapes of it, see plain_pass).
// Target: every one-qubit gate at most 1.2 times the plain pass.
//
// The machine's speed drifts: other work shares its two cores, a virtual
// machine loses whole scheduler ticks of a core now and then, and some slow
// spells last seconds, longer than one benchmark. In one run S on qubit 22
// measured 0.96 to 1.01 times the plain pass in four passes and 1.25 in the
// fifth; in another, the machine slowed down in the middle of one benchmark,
// and its best gate time over its best plain time came to 1.70. So the whole
// table is measured in five passes, tens of seconds apart. Within a pass each
// benchmark alternates the plain pass with the gate 5 times and takes the
// best of each, the time when nothing interrupts it. A cell's ratio is the
// median of its passes, so no one pass can fail it or pass it. Passes in
// which the machine ran slow as a whole (a core lost for a while: the plain
// pass then takes nearly as long as on one thread, and the ratios come out
// closer to 1) do not count. Each pass's plain-pass time and largest ratio
// are printed below the table.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <omp.h>

#include "plain_pass.h"
#include "simulator/kernels/fetch_plan.h"
#include "simulator/kernels/gate_application.h"
#include "model/gate_set.h"
#include "simulator/state/state_vector.h"

namespace {

using tessel::amplitude;
using tessel::GateUnit;
using Clock = std::chrono::steady_clock;

constexpr unsigned qubits = 24;
constexpr double target_ratio = 1.2;
constexpr int passes = 5, runs_per_pass = 5;
// A pass whose median plain pass took longer than this times the fastest
// pass's does not count.
constexpr double slow_pass = 1.25;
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

// The plain pass over the benchmark's state.
void plain_pass(bool two_streams) {
    tessel::bench::plain_pass(reinterpret_cast<double*>(state().data()), 2 * state().size(), two_streams);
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

// What each benchmark found, by (code, target) and pass.
struct PassResult {
    double ratio;     // best gate time / best plain time
    double plain_ms;  // median plain time
};
using Cell = std::pair<int32_t, int>;
std::map<Cell, std::array<std::optional<PassResult>, passes>>& results() {
    static std::map<Cell, std::array<std::optional<PassResult>, passes>> found;
    return found;
}

void gate_against_plain(benchmark::State& st) {
    const int32_t code = static_cast<int32_t>(st.range(0));
    const int target = static_cast<int>(st.range(1));
    const int pass = static_cast<int>(st.range(2));
    const GateUnit u = unit_for(code, static_cast<uint64_t>(target));
    std::vector<double> plain_times, gate_times, ratios;
    for (auto _ : st) {
        const double plain = std::min(seconds_of([](const GateUnit&) { plain_pass(false); }, u),
                                      seconds_of([](const GateUnit&) { plain_pass(true); }, u));
        const double gate = seconds_of(apply, u);
        plain_times.push_back(plain);
        gate_times.push_back(gate);
        ratios.push_back(gate / plain);
        st.SetIterationTime(gate);
    }
    const double ratio =
        *std::min_element(gate_times.begin(), gate_times.end()) / *std::min_element(plain_times.begin(), plain_times.end());
    const double plain_ms = median(plain_times) * 1e3;
    results()[{code, target}][pass] = PassResult{ratio, plain_ms};
    st.counters["plain_ms"] = plain_ms;
    st.counters["gate_ms"] = median(gate_times) * 1e3;
    st.counters["median_ratio"] = median(ratios);
    st.counters["ratio"] = ratio;
}

// The largest one-qubit ratio seen, and where.
struct LargestOneQubit {
    double ratio = 0;
    std::string at;  // empty until a one-qubit gate is seen
    void consider(const Cell& cell, double r) {
        if (tessel::gate_qubit_count(cell.first) != 1 || r <= ratio) return;
        ratio = r;
        at = tessel::gate_name_of(cell.first) + " on qubit " + std::to_string(cell.second);
    }
};

std::string name_of(int32_t code, int target, int pass) {
    return "gate_vs_plain/" + tessel::gate_name_of(code) + "/target:" + std::to_string(target) +
           "/pass:" + std::to_string(pass + 1);
}

// The median of the plain-pass times of each pass.
std::vector<double> plain_ms_of_passes() {
    std::vector<double> of_passes;
    for (int pass = 0; pass < passes; ++pass) {
        std::vector<double> plain_ms;
        for (const auto& [cell, found] : results()) {
            if (found[pass]) plain_ms.push_back(found[pass]->plain_ms);
        }
        of_passes.push_back(plain_ms.empty() ? 0 : median(plain_ms));
    }
    return of_passes;
}

// Passes whose plain pass ran much slower than the fastest pass's lost a core
// for a while (one thread alone takes about twice as long), so they do not
// measure the gates on both cores and are left out.
std::array<bool, passes> passes_counted(const std::vector<double>& plain_ms) {
    double fastest = std::numeric_limits<double>::infinity();
    for (double ms : plain_ms) {
        if (ms > 0) fastest = std::min(fastest, ms);
    }
    std::array<bool, passes> counted{};
    for (int pass = 0; pass < passes; ++pass) counted[pass] = plain_ms[pass] > 0 && plain_ms[pass] <= slow_pass * fastest;
    return counted;
}

// The median of a cell's counted passes (the larger middle one of an even
// count); empty if any pass of it was filtered out.
std::optional<double> cell_ratio(const std::array<std::optional<PassResult>, passes>& found,
                                 const std::array<bool, passes>& counted) {
    std::vector<double> ratios;
    for (int pass = 0; pass < passes; ++pass) {
        if (!found[pass]) return std::nullopt;
        if (counted[pass]) ratios.push_back(found[pass]->ratio);
    }
    if (ratios.empty()) return std::nullopt;
    return median(ratios);
}

// Each pass on its own: its plain-pass time, whether it counts, and its
// largest one-qubit ratio.
void print_passes(const std::vector<double>& plain_ms, const std::array<bool, passes>& counted) {
    for (int pass = 0; pass < passes; ++pass) {
        if (plain_ms[pass] == 0) continue;
        LargestOneQubit largest;
        for (const auto& [cell, found] : results()) {
            if (found[pass]) largest.consider(cell, found[pass]->ratio);
        }
        std::printf("pass %d: plain pass %.2f ms (median)", pass + 1, plain_ms[pass]);
        if (!largest.at.empty()) std::printf(", largest one-qubit ratio %.3f (%s)", largest.ratio, largest.at.c_str());
        std::printf("%s\n", counted[pass] ? "" : "; left out: the machine ran slow");
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    state();  // allocate and touch before timing
    // I does nothing, so it is left out.
    for (int pass = 0; pass < passes; ++pass) {
        for (int32_t code = tessel::H; code < tessel::MEASURE; ++code) {
            for (int target = first_target; target <= last_target; ++target) {
                benchmark::RegisterBenchmark(name_of(code, target, pass).c_str(), gate_against_plain)
                    ->Args({code, target, pass})
                    ->UseManualTime()
                    ->Iterations(runs_per_pass);
            }
        }
    }
    benchmark::RunSpecifiedBenchmarks();

    const std::vector<double> plain_ms = plain_ms_of_passes();
    const std::array<bool, passes> counted = passes_counted(plain_ms);
    // One row per target qubit, one column per gate.
    std::printf("\nGate time / plain read-modify-write pass over 2^%u amplitudes (median of the passes that count, "
                "best of %d runs in each)\n",
                qubits, runs_per_pass);
    std::printf("fetch plan: %s\n", tessel::fetch_plan().load() == tessel::FetchPlan::far_and_staged
                                         ? "far ahead, or staged"
                                         : "near ahead");
    std::printf("%-6s", "target");
    for (int32_t code = tessel::H; code < tessel::MEASURE; ++code) std::printf(" %6s", tessel::gate_name_of(code).c_str());
    std::printf("\n");
    bool complete = true;
    LargestOneQubit largest;
    for (int target = first_target; target <= last_target; ++target) {
        std::printf("%-6d", target);
        for (int32_t code = tessel::H; code < tessel::MEASURE; ++code) {
            const auto found = results().find({code, target});
            const std::optional<double> ratio =
                found == results().end() ? std::nullopt : cell_ratio(found->second, counted);
            if (!ratio) {
                std::printf(" %6s", "-");  // filtered out
                complete = false;
                continue;
            }
            std::printf(" %6.3f", *ratio);
            largest.consider({code, target}, *ratio);
        }
        std::printf("\n");
    }
    print_passes(plain_ms, counted);
    if (largest.at.empty()) {
        std::printf("no one-qubit gate measured in every pass\n");
    } else {
        std::printf("largest one-qubit ratio: %.3f (%s)\n", largest.ratio, largest.at.c_str());
        std::printf("one-qubit gates within %.1fx the plain pass: %s%s\n", target_ratio,
                    largest.ratio <= target_ratio ? "yes" : "NO", complete ? "" : " (some benchmarks filtered out)");
    }
    benchmark::Shutdown();
    // Timings on a shared machine vary from run to run: the verdict is
    // printed for a reader to judge, and does not stop the other benchmarks.
    return 0;
}
