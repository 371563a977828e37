// A state split over ranks must give every rank the very bits one process
// gives: the ranks here are threads of the test process.

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "distributed/agreement.h"
#include "distributed/distributed_engine.h"
#include "random_circuits.h"
#include "simulator/engine/state_engine.h"
#include "simulator_test_support.h"
#include "thread_ranks.h"

namespace tessel {
namespace {

// The reference result of a single process, against which each rank is compared.
struct Expected {
    std::map<std::string, double> probabilities;
    std::vector<amplitude> state;
};

// Default block settings select the gate-by-gate path, so the reference does not depend on the
// block settings under test.
Expected one_process(const Circuit& c, const OutcomeRequest& request) {
    StateEngine engine(c, BlockSettings{});
    engine.run();
    RunOutcome outcome = engine.finish(request);
    return Expected{std::move(outcome.probabilities), outcome.final_state.to_vector()};
}

// Compares bytes rather than values, so 0.0 and -0.0 count as different. Both maps are sorted by
// key and equal in size, so walking them in step pairs the entries and y cannot run past its end.
bool same_bits(const std::map<std::string, double>& a, const std::map<std::string, double>& b) {
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        if (x->first != y->first || std::memcmp(&x->second, &y->second, sizeof(double)) != 0) return false;
    }
    return true;
}

// Runs `c` on `ranks` thread ranks and checks every rank's outcome against
// one process's, bit for bit.
void expect_every_rank_agrees(const Circuit& c, int ranks, const DistributedSettings& settings,
                              const OutcomeRequest& request, const std::string& where) {
    // Computed once before the ranks start; the threads only read it.
    const Expected want = one_process(c, request);
    std::mutex mutex;
    std::vector<std::string> failures;
    testing::ThreadRanks(ranks).run([&](Communicator& communicator) {
        DistributedEngine engine(c, communicator, settings);
        engine.run();
        const DistributedOutcome got = engine.finish(request, true);
        std::string failure;
        if (!same_bits(got.probabilities, want.probabilities)) failure += " probabilities";
        const std::vector<amplitude> state = got.final_state.to_vector();
        if (!testing::same_bits(state, want.state)) failure += " state";
        if (!failure.empty()) {
            // Ranks run at the same time and share this list. They only record failures here, and
            // the calling thread reports them after run() returns. The order may vary, so each
            // entry names its rank.
            std::lock_guard<std::mutex> guard(mutex);
            failures.push_back("rank " + std::to_string(communicator.rank()) + ":" + failure);
        }
    });
    for (const auto& failure : failures) ADD_FAILURE() << where << ", " << failure;
}

TEST(DistributedEngine, RandomCircuitsGiveEveryRankTheOneProcessBits) {
    // The fixed seed gives the same circuits in every run, so the trial number in a failure
    // message is enough to find the circuit again.
    std::mt19937_64 rng(4321);
    for (int trial = 0; trial < 48; ++trial) {
        // Five to nine qubits. The tightest case is five qubits on eight ranks (trial 15), which
        // still leaves 32 / 8 = 4 amplitudes per rank.
        const unsigned n = 5 + static_cast<unsigned>(trial % 5);
        const Circuit c = testing::random_circuit(rng, n);
        const int ranks = 1 << (trial % 4);  // 1, 2, 4, 8
        DistributedSettings settings;
        // Pieces of 1 to 4 amplitudes: many swaps per gate; blocks of a few
        // positions within the shares, with chunks whole or in tiles, or none.
        settings.exchange_bytes = 32u << (trial % 3);
        const BlockSettings blocks[] = {BlockSettings{}, BlockSettings{2, 1, 2}, BlockSettings{3, 1, 2, 2}};
        // Changes every four trials while the rank count changes every trial: trials 0 to 3 take
        // the first setting, 4 to 7 the second, 8 to 11 the third, so each setting meets all four
        // rank counts.
        settings.blocks = blocks[(trial / 4) % 3];
        OutcomeRequest request;
        request.shots = 1024;
        if (trial % 3 == 1) request.mqubits = {0, static_cast<int>(n) - 1};  // a rank qubit and a share qubit
        // Qubit 1 helps pick the rank with four or eight ranks and lies within the share with one
        // or two.
        if (trial % 3 == 2) request.mqubits = {1};
        expect_every_rank_agrees(c, ranks, settings, request,
                                 "trial " + std::to_string(trial) + ", " + std::to_string(ranks) + " ranks");
    }
}

TEST(DistributedEngine, GatesOnRankQubitsWithControlsAndConditionsEverywhere) {
    // Four ranks over six qubits: qubits 0 and 1 pick the rank. Every code
    // targets them, with controls and condition qubits among the rank bits
    // and within the shares, after measurements of both kinds of qubit.
    const unsigned n = 6;
    std::vector<GateUnit> units;
    // A different angle for each qubit, from 20 to 85, so that the qubits are not interchangeable
    // and a mix-up between them can show in the amplitudes.
    for (unsigned q = 0; q < n; ++q) units.push_back(testing::gate(RY, q, 20.0 + 13 * q));
    for (int32_t code = H; code <= TD; ++code) {
        // The parity of the code picks the target, so successive codes alternate between the two
        // rank qubits.
        units.push_back(testing::gate(code, static_cast<uint64_t>(code) % 2, gate_uses_angle(code) ? 51.0 : no_angle));
    }
    // The four controlled gates cover the placements: share control with rank target, both on rank
    // qubits, rank control with share target, and one control of each kind with a rank target.
    units.push_back(testing::gate2(CNOT, 4, 0));
    units.push_back(testing::gate2(YCON, 0, 1));
    units.push_back(testing::gate2(ZCON, 1, 5));
    units.push_back(testing::gate3(CCX, 1, 3, 0));
    // From here on qubits 1 and 4 are measured, so the gates below use only 0, 2 and 3.
    units.push_back(testing::measure(1, 0));
    units.push_back(testing::measure(4, 1));
    // With the comparison codes as BranchModel::matches reads them, X runs when bit 0 is 1, H
    // unless bit 1 is 1 and bit 0 is 0, CNOT when either bit is 1, and P when bit 1 is 0.
    units.push_back(testing::when(testing::gate(X, 0), {0}, 0, 1));
    units.push_back(testing::when(testing::gate(H, 2), {1, 0}, 1, 2));
    units.push_back(testing::when(testing::gate2(CNOT, 3, 0), {0, 1}, 5, 1));
    units.push_back(testing::when(testing::gate(P, 0, 33.0), {1}, 0, 0));
    const Circuit c = testing::circuit(n, 2, units);
    // Each rank holds 64 / 4 = 16 amplitudes, so the limits run from small pieces to 1 MiB, far
    // more than a whole share.
    for (uint64_t exchange : {32u, 512u, 1u << 20}) {
        DistributedSettings settings;
        settings.exchange_bytes = exchange;
        for (const std::set<int>& mqubits : {std::set<int>{}, std::set<int>{0, 2}}) {
            OutcomeRequest request;
            request.mqubits = mqubits;
            expect_every_rank_agrees(c, 4, settings, request, "exchange " + std::to_string(exchange));
        }
    }
}

TEST(DistributedEngine, RefusesRankCountsThatCannotShareTheState) {
    const Circuit c = testing::circuit(2, 0, {testing::gate(H, 0)});
    // Three is not a power of two, and eight ranks are more than the four amplitudes of two
    // qubits.
    for (int ranks : {3, 8}) {
        // Only the constructor is called, so the refusal must come before any gate runs, and run()
        // must pass the exception from the ranks to its caller.
        EXPECT_THROW(testing::ThreadRanks(ranks).run([&](Communicator& communicator) {
            DistributedEngine engine(c, communicator, DistributedSettings{});
        }),
                     std::runtime_error)
            << ranks << " ranks";
    }
}

TEST(Agreement, EveryRankRaisesTheFailureOfTheLowestFailingRank) {
    std::mutex mutex;
    std::vector<std::string> raised;
    testing::ThreadRanks(4).run([&](Communicator& ranks) {
        try {
            // Ranks 0 and 1 succeed, while 2 and 3 fail with different types. All four must catch
            // rank 2's type and text, so a rank that had no failure of its own still stops.
            run_in_agreement(ranks, [&] {
                if (ranks.rank() == 2) throw MemoryShortage("rank 2 has no room");
                if (ranks.rank() == 3) throw std::out_of_range("rank 3 is out of range");
            });
        } catch (const MemoryShortage& e) {
            std::lock_guard<std::mutex> guard(mutex);
            raised.push_back(e.what());
            return;
        }
        std::lock_guard<std::mutex> guard(mutex);
        // Reached only if run_in_agreement returned normally, which would make the comparison
        // below fail.
        raised.push_back("nothing");
    });
    EXPECT_EQ(raised, std::vector<std::string>(4, "rank 2 has no room"));

    // The other half of the contract: when no rank fails, each call returns and both ranks carry
    // on.
    int went_on = 0;
    testing::ThreadRanks(2).run([&](Communicator& ranks) {
        run_in_agreement(ranks, [] {});
        std::lock_guard<std::mutex> guard(mutex);
        ++went_on;
    });
    EXPECT_EQ(went_on, 2);
}

}  // namespace
}  // namespace tessel
