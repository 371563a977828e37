// The sweep of gates with fixed bits among cached amplitudes must give every
// amplitude the bits the pair walk gives it: the selected ones the gate's
// arithmetic, the others exactly what they held.

#include <gtest/gtest.h>

#include <vector>

#include "simulator/gate_kernels.h"
#include "simulator/gate_set.h"
#include "simulator/masked_sweep.h"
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
    if (!joins_masked_sweep(gates[0], PairSpace{qubits, 2, {}, 0, nullptr, 0})) {
        GTEST_SKIP() << "the processor has no build for the masked sweep";
    }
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
                << " fixed bits";
        }
    }
}

}  // namespace
}  // namespace tessel
