// The sweeps of gates over cached amplitudes must give every amplitude the
// bits the pair walk gives it: the selected ones the gate's arithmetic, the
// others exactly what they held.

#include <gtest/gtest.h>

#include <vector>

#include "simulator/kernels/gate_kernels.h"
#include "simulator/kernels/gate_ops.h"
#include "model/gate_set.h"
#include "simulator/kernels/masked_sweep.h"
#include "simulator_test_support.h"

namespace tessel {
namespace {

constexpr unsigned qubits = 8;

struct Placement {
    unsigned target;
    std::vector<unsigned> fixed;
    uint64_t ones;                   // controls among the fixed bits
    std::vector<uint64_t> patterns;  // values of the other fixed bits
};

TEST(MaskedSweep, EveryAmplitudeAsThePairWalkLeavesIt) {
    const std::vector<GateArithmetic> gates = {{H},      {X},      {Y},   {Z},  {X90},     {Y90}, {Z90},
                                               {RX, 33}, {RY, -7}, {RZ, 0}, {P, 190}, {S},   {SD},  {T},
                                               {TD},     {CNOT},   {YCON}, {ZCON}, {CCX}};
    EXPECT_TRUE(joins_masked_sweep(gates[0], PairSpace{qubits, 2, {}, 0, nullptr, 0}));
    // Fixed bits within a vector (0, 1), picking vectors (2 and up), both;
    // targets within and across vectors; controls and several patterns.
    const std::vector<Placement> placements = {
        {2, {}, 0, {0}},
        {7, {}, 0, {0}},
        {3, {0}, 1, {0}},
        {5, {1}, 2, {0}},
        {2, {0, 1}, 3, {0}},
        {6, {0, 4}, 0, {0x01, 0x10}},
        {0, {1}, 2, {0}},
        {1, {0}, 1, {0}},
        {0, {3}, 8, {0}},
        {1, {2, 6}, 0, {0x04, 0x40, 0x44}},
        {4, {1, 3, 7}, 0x80, {0x00, 0x0a}},
    };
    unsigned seed = 0;
    for (gate_ops::KernelBuild build : testing::kernel_builds()) {
        const testing::InKernelBuild in_build(build);
        for (const GateArithmetic& gate : gates) {
            for (const Placement& placement : placements) {
                PairSpace space{qubits, placement.target, placement.fixed, placement.ones, placement.patterns.data(),
                                placement.patterns.size()};
                std::vector<amplitude> expected = testing::random_amplitudes(qubits, ++seed);
                std::vector<amplitude> swept = expected;
                apply_pairs(expected.data(), gate, space, 0, pair_count(space), FetchPlan::resident);
                apply_masked_sweep(swept.data(), gate, space);
                ASSERT_TRUE(testing::same_bits(expected, swept))
                    << gate_name_of(gate.code) << " on " << placement.target << " with " << placement.fixed.size()
                    << " fixed bits, " << gate_ops::kernel_build_name(build) << " build";
            }
        }
    }
}

TEST(MaskedSweep, DiagonalHalvesAsThePairWalkLeavesThem) {
    // The target lies above the swept amplitudes: the walk over a state of
    // one more qubit gives the bits of both halves.
    const std::vector<GateArithmetic> gates = {{Z}, {Z90}, {S}, {SD}, {T}, {TD}, {P, -75.5}, {RZ, 210}, {ZCON}};
    const std::vector<Placement> placements = {
        {qubits, {}, 0, {0}},
        {qubits, {1}, 2, {0}},
        {qubits, {0, 5}, 0, {0x01, 0x20}},
        {qubits, {3, 4}, 0x08, {0x00, 0x10}},
    };
    unsigned seed = 100;
    for (gate_ops::KernelBuild build : testing::kernel_builds()) {
        const testing::InKernelBuild in_build(build);
        for (const GateArithmetic& gate : gates) {
            for (const Placement& placement : placements) {
                PairSpace whole{qubits + 1, qubits, placement.fixed, placement.ones, placement.patterns.data(),
                                placement.patterns.size()};
                std::vector<amplitude> expected = testing::random_amplitudes(qubits + 1, ++seed);
                std::vector<amplitude> swept = expected;
                apply_pairs(expected.data(), gate, whole, 0, pair_count(whole), FetchPlan::resident);
                PairSpace half = whole;
                half.qubit_count = qubits;
                apply_diagonal_half(swept.data(), gate, half, false);
                apply_diagonal_half(swept.data() + (size_t{1} << qubits), gate, half, true);
                EXPECT_TRUE(testing::same_bits(expected, swept))
                    << gate_name_of(gate.code) << " with " << placement.fixed.size() << " fixed bits"
                    << ", " << gate_ops::kernel_build_name(build) << " build";
            }
        }
    }
}

}  // namespace
}  // namespace tessel
