// Two gates in one sweep must leave every amplitude with the bits that two
// sweeps give it, whichever target lies lower.

#include <gtest/gtest.h>

#include <vector>

#include "simulator/kernels/gate_kernels.h"
#include "simulator/kernels/gate_pairs.h"
#include "model/gate_set.h"
#include "simulator_test_support.h"

namespace tessel {
namespace {

// Gives states of 512 amplitudes; the targets below go up to 8, the last qubit.
constexpr unsigned qubits = 9;

// The reference path: one gate over the whole range of pairs. Nothing here names a control, so
// CNOT runs with its target alone. The space points at the local pattern, so it must not outlive
// this call.
void sweep(std::vector<amplitude>& state, const GateArithmetic& gate, unsigned target) {
    const uint64_t none = 0;
    PairSpace space;
    space.qubit_count = qubits;
    space.target = target;
    space.patterns = &none;
    space.pattern_count = 1;
    apply_pairs(state.data(), gate, space, 0, pair_count(space), FetchPlan::resident);
}

TEST(GatePair, OneSweepGivesTheBitsOfTwo) {
    const std::vector<GateArithmetic> gates = {{H}, {X}, {CNOT}, {RX, -123.25}, {RY, 40.5}, {RZ, 0.0},
                                               {P, -0.0}, {T}};
    // Pairing is defined only for gates that this predicate accepts, so the list is checked before
    // use.
    for (const GateArithmetic& gate : gates) EXPECT_TRUE(joins_gate_pairs(gate)) << gate_name_of(gate.code);
    // Both orders of near and distant targets, never the same target twice.
    const std::vector<std::pair<unsigned, unsigned>> targets = {{2, 3}, {3, 2}, {2, 8}, {8, 2}, {4, 6}, {7, 5}};
    unsigned seed = 0;
    for (gate_ops::KernelBuild build : testing::kernel_builds()) {
        const testing::InKernelBuild in_build(build);
        for (const GateArithmetic& first : gates) {
            for (const GateArithmetic& second : gates) {
                for (const auto& [first_target, second_target] : targets) {
                    std::vector<amplitude> expected = testing::random_amplitudes(qubits, ++seed);
                    std::vector<amplitude> paired = expected;
                    // Gates on different qubits commute in exact arithmetic, but their rounding
                    // need not, so the sweeps must run in the order given to apply_gate_pair.
                    sweep(expected, first, first_target);
                    sweep(expected, second, second_target);
                    apply_gate_pair(paired.data(), qubits, first, first_target, second, second_target);
                    ASSERT_TRUE(testing::same_bits(expected, paired))
                        << gate_name_of(first.code) << " on " << first_target << ", then " << gate_name_of(second.code)
                        << " on " << second_target << ", " << gate_ops::kernel_build_name(build) << " build";
                }
            }
        }
    }
}

TEST(GatePair, OnlyTheOpsItIsBuiltFor) {
    // Extending the pair kernel to one of these codes means moving it to the list in the test
    // above.
    for (int32_t code : {Y, Z, S, SD, TD, X90, Y90, Z90, YCON, ZCON, I, MEASURE}) {
        EXPECT_FALSE(joins_gate_pairs(GateArithmetic{code, 0.0})) << gate_name_of(code);
    }
}

}  // namespace
}  // namespace tessel
