// Deep circuits, gate by gate and in cache blocks: time per gate per
// amplitude, and as a fraction of one plain read-modify-write pass over the
// same state measured in the same run.
// Targets (n = 24, both cores): blocked at most 0.35 of the plain pass per
// gate on the random circuit and on the QFT.
//
// Workloads, made as the module makes circuits (units placed into steps):
//   random: 20 layers of H, T or Rx on every qubit, each followed by a brick
//           of CNOTs on neighbouring qubits (710 gates at 24 qubits);
//   qft:    the quantum Fourier transform from H, P and CNOT only, each
//           controlled phase as P, CNOT, P, CNOT, P.
//
// Options: --qubits 20,22 (sizes), --set K and --low L (a block's working set
// and its forced low positions), --tile P (positions of the tiles a chunk's
// gates on its lowest positions are applied to, 0 for none; default: the
// engine's own), --runs R, --build avx512|avx|baseline (the kernels' build,
// default the widest the processor runs), and --blocked-only 1 (skip the
// gate-by-gate runs, for trying settings).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plain_pass.h"
#include "simulator/engine/state_engine.h"
#include "simulator/kernels/wide_kernels.h"
#include "simulator_circuits.h"

namespace {

using namespace tessel;
using bench::Clock;
using bench::seconds_since;

struct Workload {
    std::string name;
    Circuit circuit;
    size_t gates = 0;
};

Workload workload(const std::string& name, const bench::CircuitMaker& maker) {
    return Workload{name, maker.finish(), maker.gates()};
}

// The best of `runs` engine runs, in seconds; the plan of the last.
double time_engine(const Circuit& c, const BlockSettings& blocks, int runs, BlockPlan* plan) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        StateEngine engine(c, blocks);
        const auto start = Clock::now();
        engine.run();
        best = std::min(best, seconds_since(start));
        if (plan != nullptr) *plan = engine.plan();
    }
    return best;
}

double time_plain_pass(unsigned n, int runs) {
    StateVector state(n);
    return bench::fastest_plain_pass(reinterpret_cast<double*>(state.data()), 2 * state.size(), 3 * runs);
}

std::vector<unsigned> parse_sizes(const char* text) {
    std::vector<unsigned> sizes;
    for (const char* p = text; *p != '\0';) {
        sizes.push_back(static_cast<unsigned>(std::strtoul(p, const_cast<char**>(&p), 10)));
        if (*p == ',') ++p;
    }
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<unsigned> sizes = {20, 22, 24, 26};
    BlockSettings blocks = default_block_settings();
    int runs = 3;
    bool blocked_only = false;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--qubits") sizes = parse_sizes(argv[i + 1]);
        if (option == "--set") blocks.set_size = static_cast<unsigned>(std::atoi(argv[i + 1]));
        if (option == "--low") blocks.low_bits = static_cast<unsigned>(std::atoi(argv[i + 1]));
        if (option == "--tile") blocks.tile_size = static_cast<unsigned>(std::atoi(argv[i + 1]));
        if (option == "--runs") runs = std::atoi(argv[i + 1]);
        if (option == "--circuit") only = argv[i + 1];
        if (option == "--blocked-only") blocked_only = std::atoi(argv[i + 1]) != 0;
        if (option == "--build") {
            using gate_ops::KernelBuild;
            bool known = false;
            for (KernelBuild build : {KernelBuild::avx512, KernelBuild::avx, KernelBuild::baseline}) {
                if (std::strcmp(argv[i + 1], gate_ops::kernel_build_name(build)) != 0) continue;
                known = true;
                if (!gate_ops::processor_runs(build)) {
                    std::fprintf(stderr, "bench_deep_circuits: this processor does not run the %s build\n", argv[i + 1]);
                    return 1;
                }
                gate_ops::kernel_build() = build;
            }
            if (!known) {
                std::fprintf(stderr, "bench_deep_circuits: --build takes avx512, avx or baseline\n");
                return 1;
            }
        }
    }
    std::printf("bench_deep_circuits: %s build, %d threads, blocks of %u positions (%u low), tiles of %u\n",
                gate_ops::kernel_build_name(gate_ops::kernel_build().load()), omp_get_max_threads(), blocks.set_size, blocks.low_bits,
                blocks.tile_size);
    std::printf("%-7s %3s %6s %9s | %-22s | %-22s | %8s\n", "circuit", "n", "gates", "plain ms", "gate by gate",
                "blocked", "blocked/");
    std::printf("%-7s %3s %6s %9s | %10s %11s | %10s %11s | %8s\n", "", "", "", "", "ns/g/amp", "x plain", "ns/g/amp",
                "x plain", "by gate");
    double worst_at_24 = 0;
    for (unsigned n : sizes) {
        const int n_runs = n >= 26 ? 1 : runs;
        const double plain = time_plain_pass(n, n_runs);
        const double amplitudes = static_cast<double>(uint64_t{1} << n);
        for (const Workload& w : {workload("random", bench::random_layers(n)), workload("qft", bench::fourier_transform(n))}) {
            if (!only.empty() && w.name != only) continue;
            BlockPlan plan;
            const double alone = blocked_only ? 0.0 : time_engine(w.circuit, BlockSettings{}, n_runs, nullptr);
            const double blocked = time_engine(w.circuit, blocks, n_runs, &plan);
            const double gates = static_cast<double>(w.gates);
            std::printf("%-7s %3u %6zu %9.2f | %10.3f %11.3f | %10.3f %11.3f | %8.3f\n", w.name.c_str(), n, w.gates,
                        plain * 1e3, alone / gates / amplitudes * 1e9, alone / gates / plain,
                        blocked / gates / amplitudes * 1e9, blocked / gates / plain, blocked / alone);
            std::printf("        %s\n", plan.statistics().c_str());
            if (n == 24) worst_at_24 = std::max(worst_at_24, blocked / gates / plain);
        }
    }
    if (worst_at_24 > 0) {
        std::printf("blocked, n = 24: at most %.3f of the plain pass per gate: %s\n", worst_at_24,
                    worst_at_24 <= 0.35 ? "yes" : "NO");
    }
    return 0;
}
