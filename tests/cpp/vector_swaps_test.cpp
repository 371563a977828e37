// A run of swap gates applied as one permutation of vectors must leave every
// amplitude where the gates, one after another, leave it.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "simulator/kernels/gate_kernels.h"
#include "model/gate_set.h"
#include "simulator/kernels/vector_swaps.h"
#include "simulator_test_support.h"

namespace tessel {
namespace {

// The gate of `swap` as the pair walk takes it, in index positions.
struct WalkedSwap {
    PairSpace space;
    uint64_t pattern;
};

WalkedSwap walked(const VectorSwap& swap, unsigned qubits) {
    WalkedSwap w{PairSpace{}, swap.pattern << vector_lane_bits};
    w.space.qubit_count = qubits;
    w.space.target = static_cast<unsigned>(__builtin_ctzll(swap.target)) + vector_lane_bits;
    for (uint64_t f = swap.fixed; f != 0; f &= f - 1) {
        w.space.fixed.push_back(static_cast<unsigned>(__builtin_ctzll(f)) + vector_lane_bits);
    }
    return w;
}

TEST(VectorSwaps, RunsLeaveEveryAmplitudeWhereTheGatesInTurnDo) {
    // Random runs over states of 8 to 13 qubits: CNOTs, CCXs and plain Xs,
    // fixed bits holding 0 or 1, positions anywhere from 2 up, so that the
    // run's bits lie below, among and above the bits of its groups.
    std::mt19937_64 rng(7);
    unsigned seed = 0;
    size_t longest = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const unsigned qubits = 8 + static_cast<unsigned>(rng() % 6);
        const unsigned vector_bits = qubits - vector_lane_bits;
        VectorSwapRun run;
        std::vector<VectorSwap> taken;
        for (int attempt = 0; attempt < 12; ++attempt) {
            VectorSwap swap;
            swap.target = uint64_t{1} << (rng() % vector_bits);
            const unsigned fixed_count = static_cast<unsigned>(rng() % 3);
            for (unsigned f = 0; f < fixed_count; ++f) swap.fixed |= uint64_t{1} << (rng() % vector_bits);
            swap.fixed &= ~swap.target;
            swap.pattern = swap.fixed & rng();
            if (run.can_take(swap)) {
                run.take(swap);
                taken.push_back(swap);
            }
        }
        longest = std::max(longest, taken.size());
        std::vector<amplitude> expected = testing::random_amplitudes(qubits, ++seed);
        std::vector<amplitude> permuted = expected;
        for (const VectorSwap& swap : taken) {
            WalkedSwap w = walked(swap, qubits);
            w.space.patterns = &w.pattern;
            w.space.pattern_count = 1;
            apply_pairs(expected.data(), GateArithmetic{CNOT}, w.space, 0, pair_count(w.space), FetchPlan::resident);
        }
        // The trials take the kernel builds in turn.
        const std::vector<gate_ops::KernelBuild> builds = testing::kernel_builds();
        const gate_ops::KernelBuild build = builds[static_cast<size_t>(trial) % builds.size()];
        {
            const testing::InKernelBuild in_build(build);
            run.apply(permuted.data(), qubits);
        }
        ASSERT_TRUE(testing::same_bits(expected, permuted))
            << "trial " << trial << ", " << taken.size() << " swaps, " << gate_ops::kernel_build_name(build)
            << " build";
    }
    EXPECT_GE(longest, 3u);
}

TEST(VectorSwaps, ARunTakesOnlySwapsThatCommuteWithIt) {
    VectorSwapRun run;
    run.take(VectorSwap{0b0010, 0b0010, 0b0001});  // CNOT: control bit 1, target bit 0
    struct Case {
        VectorSwap swap;
        bool taken;
    };
    const Case cases[] = {
        {VectorSwap{0b1000, 0b1000, 0b0100}, true},    // apart from it
        {VectorSwap{0b0010, 0b0000, 0b0100}, true},    // shares its control
        {VectorSwap{0, 0, 0b0001}, false},             // the same target
        {VectorSwap{0b0001, 0b0001, 0b0100}, false},   // controlled by its target
        {VectorSwap{0b1000, 0b1000, 0b0010}, false},   // targets its control
    };
    for (const Case& c : cases) EXPECT_EQ(run.can_take(c.swap), c.taken) << c.swap.fixed << " " << c.swap.target;
    // The run's bits stay within vector_swap_bits: a run of CNOTs on pairs of
    // neighbouring bits is full.
    VectorSwapRun wide;
    uint64_t next = 1;
    for (unsigned k = 0; k < vector_swap_bits / 2; ++k, next <<= 2) wide.take(VectorSwap{next << 1, next << 1, next});
    EXPECT_FALSE(wide.can_take(VectorSwap{next << 1, next << 1, next}));
}

}  // namespace
}  // namespace tessel
