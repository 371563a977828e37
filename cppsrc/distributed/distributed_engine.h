#pragma once

// A circuit run on a state split over ranks. The ranks (a power of two, P of
// them) hold the 2^n amplitudes in shares of 2^m, m = n - log2 P: rank r holds
// the indices from r * 2^m on, so the lowest-numbered qubits (the highest
// index bits) pick the rank, and every other qubit lies within each share.
//
// Every pair gets the very arithmetic of the one-process engine, whichever
// rank holds it, so the results are the same to the bit:
//   - a gate whose target lies within the shares runs on each share, in cache
//     blocks or alone, as in one process; its controls and condition qubits
//     among the rank's bits decide whether it acts on the share at all;
//   - a gate whose target picks the rank pairs each share with the one that
//     differs only in that bit. The two ranks swap their shares a piece at a
//     time through a buffer of fixed size, and each computes the pairs and
//     keeps its own half of them. A diagonal gate changes each amplitude on
//     its own: no rank needs the other's half, and nothing is sent;
//   - the keyed probabilities and the norm are sums in index order: rank r
//     carries on the sums where rank r - 1 left them, and the last rank's
//     totals go to every rank.
//
// Everything that talks to other ranks is collective: every rank makes the
// same calls in the same order. Failures that may strike some ranks only
// (memory) are agreed on before any rank moves on.

#include <cstdint>
#include <map>
#include <string>

#include "distributed/communicator.h"
#include "model/circuit_model.h"
#include "simulator/engine/blocked_execution.h"
#include "simulator/engine/state_engine.h"
#include "simulator/plan/block_planner.h"
#include "simulator/state/state_vector.h"

namespace tessel {

struct DistributedSettings {
    BlockSettings blocks = default_block_settings();
    // The buffer through which a gate on a rank qubit swaps shares: half for
    // this rank's piece, half for its partner's.
    uint64_t exchange_bytes = uint64_t{64} << 20;
};

struct DistributedOutcome {
    std::map<std::string, double> probabilities;  // the same on every rank
    StateVector final_state;                      // the whole state where it was gathered; else empty
};

class DistributedEngine {
public:
    // Checks the circuit and the rank count (a power of two, no more than
    // the state's amplitudes), and that this rank's memory holds its share
    // and the exchange buffer, before allocating them. Throws on this rank
    // only: callers agree on failures (agreement.h).
    DistributedEngine(Circuit circuit, Communicator& ranks, const DistributedSettings& settings);

    // Collective. Throws std::runtime_error, on every rank alike, for a
    // conditional MEASURE whose condition some outcome satisfies.
    void run();

    // The schedule of the gates within the shares.
    const BlockPlan& plan() const { return plan_; }
    // The index bits each rank holds: m.
    unsigned share_bits() const { return share_bits_; }

    // Collective; call it last. The probabilities keyed over the request's
    // "mqubits", the same on every rank; and unless the circuit measured,
    // the final state, normalised, gathered whole onto every rank when
    // `gather_state` and every rank has room for it. Keys for every basis
    // state are gathered only where every rank has room for them: otherwise
    // MemoryShortage, on every rank, says to select fewer qubits.
    DistributedOutcome finish(const OutcomeRequest& request, bool gather_state);

private:
    void apply_within_share(const PositionedGate& gate);
    void apply_across_ranks(const PositionedGate& gate);
    std::map<std::string, double> keyed_probabilities(const OutcomeRequest& request);
    void normalise();
    StateVector gathered_state();

    Circuit circuit_;
    Communicator& ranks_;
    DistributedSettings settings_;
    unsigned qubit_count_ = 0;
    unsigned share_bits_ = 0;
    unsigned piece_bits_ = 0;  // a rank swaps 2^piece_bits amplitudes at a time
    uint64_t index_offset_ = 0;
    StateVector state_;
    StateVector exchange_;
    BlockPlan plan_;
    bool measured_ = false;
    bool ran_ = false;
};

}  // namespace tessel
