// The engine keeps every measurement history in one vector; the branch model
// keeps one vector per history. Their results must agree bit for bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <random>
#include <stdexcept>
#include <vector>

#include <omp.h>

#include "branch_model.h"
#include "simulator/kernels/fetch_plan.h"
#include "simulator/kernels/gate_application.h"
#include "simulator/engine/state_engine.h"
#include "simulator_test_support.h"

namespace tessel {
namespace {

using testing::BranchModel;

Circuit random_circuit(std::mt19937_64& rng, bool allow_refusals) {
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const unsigned n = static_cast<unsigned>(pick(1, 6));
    const unsigned clbits = static_cast<unsigned>(pick(1, 4));
    std::vector<uint64_t> live(n);
    for (unsigned q = 0; q < n; ++q) live[q] = q;
    std::vector<uint64_t> dead;
    std::vector<GateUnit> units;
    const int length = pick(5, 40);
    for (int k = 0; k < length && !live.empty(); ++k) {
        std::shuffle(live.begin(), live.end(), rng);
        int32_t code = pick(1, 20);
        if (gate_qubit_count(code) > static_cast<int>(live.size())) code = pick(1, 16);
        const bool measuring = pick(0, 7) == 0;
        if (measuring) code = MEASURE;
        GateUnit u;
        switch (gate_qubit_count(code)) {
            case 3: u = testing::gate3(code, live[0], live[1], live[2]); break;
            case 2: u = testing::gate2(code, live[0], live[1]); break;
            default: u = testing::gate(code, live[0], gate_uses_angle(code) ? pick(-7200, 7200) / 10.0 : no_angle);
        }
        if (code == MEASURE) u.clbit = static_cast<uint64_t>(pick(0, static_cast<int>(clbits) - 1));
        if (allow_refusals && !dead.empty() && pick(0, 9) == 0) {
            // A unit on a measured qubit.
            (pick(0, 1) == 0 || u.qubit_count == 1 ? u.qubit : u.qubit2) = dead[0];
        }
        if (pick(0, 2) == 0) {
            std::vector<uint64_t> bits(static_cast<size_t>(pick(1, 4)));
            for (auto& b : bits) b = static_cast<uint64_t>(pick(0, static_cast<int>(clbits) - 1));
            const int32_t top = 1 << bits.size();
            // A conditional MEASURE must be refused if its condition can hold.
            if (code != MEASURE || allow_refusals) u.condition = Condition{bits, pick(-1, 6), pick(-1, top + 1)};
        }
        // An unconditional MEASURE retires its qubit; a conditional one either
        // is refused or does nothing.
        const auto measured = std::find(live.begin(), live.end(), u.qubit);
        if (u.code == MEASURE && u.condition.empty() && measured != live.end()) {
            dead.push_back(u.qubit);
            live.erase(measured);
        }
        units.push_back(u);
    }
    return testing::circuit(n, clbits, units);
}

TEST(EngineVsBranchModel, RandomCircuitsAgreeBitForBit) {
    std::mt19937_64 rng(20240611);
    int compared = 0, refused = 0, measured = 0;
    for (int trial = 0; trial < 1500; ++trial) {
        const Circuit c = random_circuit(rng, trial % 3 == 0);
        BranchModel model(c);
        bool model_threw = false;
        try {
            model.run();
        } catch (const std::exception&) {
            model_threw = true;
        }
        bool engine_threw = false;
        std::vector<double> probabilities;
        std::vector<amplitude> state;
        try {
            StateEngine engine(c);
            engine.run();
            probabilities = engine.probability_vector();
            state = engine.final_state();
        } catch (const std::runtime_error&) {
            engine_threw = true;
        }
        ASSERT_EQ(engine_threw, model_threw) << "trial " << trial;
        if (model_threw) {
            ++refused;
            continue;
        }
        ASSERT_EQ(probabilities, model.probability_vector()) << "trial " << trial;
        ASSERT_EQ(state, model.final_state()) << "trial " << trial;
        ++compared;
        if (model.branch_count() > 2) ++measured;
    }
    std::cout << "compared " << compared << ", refused " << refused << ", measured twice or more " << measured << "\n";
    // The generator must exercise both paths.
    EXPECT_GT(compared, 1000);
    EXPECT_GT(refused, 150);
    EXPECT_GT(measured, 400);
}

TEST(EngineVsBranchModel, SharedLoopsCoverEveryPairOnce) {
    // Big enough that the kernels share their loops among threads.
    std::mt19937_64 rng(5);
    const unsigned n = 16;
    std::normal_distribution<double> normal;
    std::vector<amplitude> start(size_t{1} << n);
    for (auto& a : start) a = amplitude(normal(rng), normal(rng));
    // Every one-qubit gate on every qubit, so that each walk (adjacent pairs,
    // prefetched runs, staged runs, long runs) meets every op.
    std::vector<GateUnit> units = {
        testing::gate2(YCON, 15, 0), testing::gate2(CNOT, 3, 14),    testing::gate2(ZCON, 0, 15),
        testing::gate2(CNOT, 9, 8),  testing::gate3(CCX, 15, 1, 7), testing::gate3(CCX, 2, 4, 10),
        // Controls just above their targets at the bottom of the index: the
        // pairs come as short runs at a fixed stride.
        testing::gate2(CNOT, 14, 15), testing::gate2(YCON, 13, 14), testing::gate2(CNOT, 12, 13),
        testing::gate2(ZCON, 11, 12), testing::gate2(CNOT, 10, 11), testing::gate3(CCX, 13, 0, 14),
        testing::gate3(CCX, 12, 5, 13),
    };
    for (int32_t code = H; code <= TD; ++code) {
        for (unsigned q = 0; q < n; ++q) units.push_back(testing::gate(code, q, gate_uses_angle(code) ? 77.0 : no_angle));
    }
    // Both fetch plans, whichever this processor uses, and three threads as
    // well, whose shares begin and end inside runs and blocks.
    const FetchPlan own = fetch_plan().load();
    const int threads = omp_get_max_threads();
    for (FetchPlan plan : {FetchPlan::far_and_staged, FetchPlan::near}) {
        fetch_plan() = plan;
        for (int t : {threads, 3}) {
            omp_set_num_threads(t);
            for (const GateUnit& u : units) {
                std::vector<amplitude> engine = start, model = start;
                apply_gate(engine.data(), n, u);
                BranchModel::apply(u, model);
                EXPECT_EQ(std::memcmp(engine.data(), model.data(), sizeof(amplitude) * engine.size()), 0)
                    << u.name << " on " << u.qubit << (plan == FetchPlan::far_and_staged ? ", far" : ", near")
                    << ", " << t << " threads";
            }
        }
    }
    omp_set_num_threads(threads);
    fetch_plan() = own;
}

TEST(EngineVsBranchModel, ConditionsOnLargeStatesAgree) {
    // A state big enough for the shared loops, conditions with every
    // comparison code over repeated bits, and a classical bit measured twice
    // (it holds the later qubit).
    const unsigned n = 18;
    std::vector<GateUnit> units;
    for (unsigned q = 0; q < n; ++q) units.push_back(testing::gate(q % 2 ? H : RY, q, 50.0 + q));
    for (unsigned q = 0; q < 4; ++q) units.push_back(testing::measure(q, q));
    units.push_back(testing::gate2(CNOT, 5, 4));
    units.push_back(testing::measure(4, 1));
    for (int32_t cmp = 0; cmp < 7; ++cmp) {
        const uint64_t q = 6 + static_cast<uint64_t>(cmp);
        units.push_back(testing::when(testing::gate(X90, q), {0, 1, 2, 3}, cmp, 5 + cmp));
        units.push_back(testing::when(testing::gate2(CNOT, q, q + 1), {3, 1, 1, 0}, (cmp + 3) % 6, 6));
        units.push_back(testing::when(testing::gate3(CCX, q + 2, 17, q), {2, 0}, cmp, 1));
    }
    const Circuit c = testing::circuit(n, 4, units);
    BranchModel model(c);
    model.run();
    StateEngine engine(c);
    engine.run();
    EXPECT_EQ(engine.probability_vector(), model.probability_vector());
    EXPECT_TRUE(engine.final_state().empty());
}

}  // namespace
}  // namespace tessel
