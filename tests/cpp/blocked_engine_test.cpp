// Gates applied in cache blocks must give every amplitude the very bits the
// gate-by-gate path gives, whatever the blocks and the threads.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <random>
#include <string>
#include <vector>

#include <omp.h>

#include "simulator/plan/block_planner.h"
#include "simulator/results/probabilities.h"
#include "simulator/engine/state_engine.h"
#include "random_circuits.h"
#include "simulator_test_support.h"

namespace tessel {
namespace {

struct Output {
    std::vector<double> probabilities;
    std::vector<amplitude> state;
    BlockPlan plan;
};

Output run(const Circuit& c, const BlockSettings& blocks) {
    StateEngine engine(c, blocks);
    engine.run();
    return Output{engine.probability_vector(), engine.final_state(), engine.plan()};
}

using testing::same_bits;

TEST(BlockedEngine, RandomCircuitsGiveTheGateByGateBits) {
    std::mt19937_64 rng(2026);
    const int threads = omp_get_max_threads();
    // The trials take the kernel builds in turn; each build's blocks, and its
    // gate-by-gate path too, must give the bits of the processor's own build.
    const std::vector<gate_ops::KernelBuild> builds = testing::kernel_builds();
    size_t blocks_run = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const unsigned n = 6 + static_cast<unsigned>(trial % 6);
        const Circuit c = testing::random_circuit(rng, n);
        const Output alone = run(c, BlockSettings{});
        const gate_ops::KernelBuild build = builds[static_cast<size_t>(trial) % builds.size()];
        const testing::InKernelBuild in_build(build);
        ASSERT_TRUE(same_bits(run(c, BlockSettings{}).state, alone.state)) << gate_ops::kernel_build_name(build);
        for (int t : {1, 2, 3}) {
            omp_set_num_threads(t);
            // Sets from two positions up, with and without forced low bits
            // (runs of 1 to 8 amplitudes), blocks of one gate too, and
            // chunks whole or in tiles from one position up.
            for (unsigned set_size = 2; set_size + 2 <= n; set_size += 2) {
                for (unsigned low = 0; low <= 3 && low <= set_size; low += 3) {
                    for (unsigned tile : std::set<unsigned>{0, 1, 3, set_size - 1}) {
                        if (tile >= set_size) continue;
                        const BlockSettings blocks{set_size, low, static_cast<size_t>(1 + trial % 2), tile};
                        const Output blocked = run(c, blocks);
                        const std::string where = "trial " + std::to_string(trial) + ", n " + std::to_string(n) +
                                                  ", set " + std::to_string(set_size) + ", low " +
                                                  std::to_string(low) + ", tile " + std::to_string(tile) + ", " +
                                                  std::to_string(t) + " threads, " +
                                                  gate_ops::kernel_build_name(build) + " build";
                        ASSERT_TRUE(same_bits(blocked.probabilities, alone.probabilities)) << where;
                        ASSERT_TRUE(same_bits(blocked.state, alone.state)) << where;
                        for (const PlanStep& step : blocked.plan.steps) blocks_run += step.blocked();
                    }
                }
            }
        }
    }
    omp_set_num_threads(threads);
    EXPECT_GT(blocks_run, 2000u);
}

TEST(BlockedEngine, EveryCodeOnEveryQubitOfALargerState) {
    // Sixteen qubits in chunks of 2^10: chunks gathered from runs, and chunks
    // in place when the set is the lowest positions; whole, and in tiles of
    // 2^6.
    const unsigned n = 16;
    std::vector<GateUnit> units;
    for (unsigned q = 0; q < n; ++q) units.push_back(testing::gate(H, q));
    for (int32_t code = H; code <= TD; ++code) {
        for (unsigned q = 0; q < n; ++q) units.push_back(testing::gate(code, q, gate_uses_angle(code) ? 77.0 : no_angle));
        units.push_back(testing::gate2(CNOT, static_cast<uint64_t>(code) % n, (code + 5u) % n));
        units.push_back(testing::gate3(CCX, (code + 1u) % n, (code + 9u) % n, (code + 12u) % n));
    }
    units.push_back(testing::measure(3, 0));
    units.push_back(testing::measure(12, 1));
    for (unsigned q = 0; q < n; ++q) {
        if (q != 3 && q != 12) units.push_back(testing::when(testing::gate(X90, q), {0, 1}, q % 6, 1));
    }
    const Circuit c = testing::circuit(n, 2, units);
    const Output alone = run(c, BlockSettings{});
    // Every build plans the blocks of the widest and gives the bits of the
    // processor's own gate-by-gate path.
    std::vector<std::string> plans;
    for (gate_ops::KernelBuild build : testing::kernel_builds()) {
        const testing::InKernelBuild in_build(build);
        size_t settings_case = 0;
        for (unsigned low : {0u, 4u, 10u}) {
            for (unsigned tile : {0u, 6u}) {
                const Output blocked = run(c, BlockSettings{10, low, 2, tile});
                const std::string where = "low " + std::to_string(low) + ", tile " + std::to_string(tile) + ", " +
                                          gate_ops::kernel_build_name(build) + " build";
                EXPECT_TRUE(same_bits(blocked.state, alone.state)) << where;
                EXPECT_FALSE(blocked.plan.steps.empty());
                if (plans.size() == settings_case) plans.push_back(blocked.plan.statistics());
                EXPECT_EQ(blocked.plan.statistics(), plans[settings_case++]) << where;
            }
        }
    }
}

TEST(EngineOutcome, OneReadingGivesWhatTheVectorsGive) {
    // finish() reads the amplitudes once for the keyed probabilities and the
    // norm: the same bits as the probability vector and the copied state.
    std::mt19937_64 rng(77);
    for (int trial = 0; trial < 40; ++trial) {
        const unsigned n = 6 + static_cast<unsigned>(trial % 6);
        Circuit c = testing::random_circuit(rng, n);
        for (size_t layer = 0; layer < c.layers.size(); ++layer) {
            for (auto& u : c.layers[layer].units) {
                // Without its measurements, so that a final state remains;
                // without the opening rotations, so that many amplitudes
                // stay exactly zero.
                if ((trial % 2 == 0 && u.code == MEASURE) || (trial % 4 == 1 && layer < n)) u = testing::gate(I, u.qubit);
            }
        }
        OutcomeRequest request;
        request.mqubits = trial % 3 == 0 ? std::set<int>{} : std::set<int>{0, static_cast<int>(n) - 1};
        request.probability_vector = trial % 5 < 2;
        StateEngine engine(c, BlockSettings{});
        engine.run();
        const auto vector = engine.probability_vector();
        const auto state = engine.final_state();
        const RunOutcome outcome = engine.finish(request);
        const auto want = make_probabilities(vector, request.mqubits);
        ASSERT_EQ(outcome.probabilities.size(), want.size()) << trial;
        for (const auto& [key, p] : want) {
            ASSERT_EQ(std::memcmp(&outcome.probabilities.at(key), &p, sizeof p), 0) << trial << " " << key;
        }
        ASSERT_TRUE(same_bits(outcome.final_state.to_vector(), state)) << trial;
        ASSERT_TRUE(request.probability_vector ? same_bits(outcome.probability_vector.to_vector(), vector)
                                               : outcome.probability_vector.empty())
            << trial;
    }
}

TEST(BlockPlanner, CutsTheSequenceWhereTheTargetsOutgrowTheSet) {
    using Targets = std::vector<std::optional<unsigned>>;
    const BlockSettings settings{3, 1, 2};
    struct Case {
        Targets targets;
        std::vector<PlanStep> steps;
    };
    const std::vector<Case> cases = {
        // 5, 6 fit {0, 5, 6}; 7 does not: a new block {0, 7} filled to {0, 1, 7}.
        {{5, 6, 5, 7, 7}, {{0, 3, 0b1100001}, {3, 2, 0b10000011}}},
        // A gate that cannot join a block closes the one before it.
        {{5, 6, std::nullopt, 6, 5}, {{0, 2, 0b1100001}, {2, 1, 0}, {3, 2, 0b1100001}}},
        // A block of one gate goes alone, and lone gates share a step.
        {{5, 6, 7, std::nullopt, 4}, {{0, 2, 0b1100001}, {2, 3, 0}}},
        // A gate that needs no position joins whichever block is open, or
        // opens one.
        {{5, no_position_needed, 6, 7, no_position_needed}, {{0, 3, 0b1100001}, {3, 2, 0b10000011}}},
        {{no_position_needed, no_position_needed, 7}, {{0, 3, 0b10000011}}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const BlockPlan plan = plan_blocks(cases[i].targets, 10, settings);
        ASSERT_EQ(plan.steps.size(), cases[i].steps.size()) << "case " << i;
        for (size_t s = 0; s < plan.steps.size(); ++s) {
            EXPECT_EQ(plan.steps[s].first, cases[i].steps[s].first) << "case " << i << ", step " << s;
            EXPECT_EQ(plan.steps[s].count, cases[i].steps[s].count) << "case " << i << ", step " << s;
            EXPECT_EQ(plan.steps[s].positions, cases[i].steps[s].positions) << "case " << i << ", step " << s;
        }
    }
    // A state that a set almost covers is not cut.
    EXPECT_FALSE(plan_blocks({5, 6}, 4, settings).steps.front().blocked());
}

}  // namespace
}  // namespace tessel
