#include "distributed/distributed_engine.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "distributed/agreement.h"
#include "simulator/engine/chunk_gate.h"
#include "simulator/engine/plan_run.h"
#include "simulator/engine/state_passes.h"
#include "simulator/kernels/gate_application.h"
#include "simulator/kernels/index_bits.h"
#include "simulator/plan/circuit_checks.h"
#include "simulator/plan/gate_sequence.h"
#include "simulator/results/probabilities.h"
#include "simulator/state/parallel_shares.h"
#include "simulator/state/state_memory.h"

namespace tessel {

using namespace index_bits;

namespace {

// A gate on a rank qubit sorts its condition's patterns by piece up front.
constexpr uint64_t max_patterns_across_ranks = uint64_t{1} << 20;
// Amplitudes below which a copy stays on one thread.
constexpr uint64_t parallel_copy_threshold = uint64_t{1} << 15;

void copy_amplitudes(amplitude* to, const amplitude* from, uint64_t count) {
    for_each_share(count, parallel_copy_threshold, [to, from](uint64_t begin, uint64_t end) {
        std::memcpy(to + begin, from + begin, (end - begin) * sizeof(amplitude));
    });
}

// Whether every control and condition qubit of the gate picks the rank: it
// then acts on whole pieces of a share, or not at all.
bool selects_whole_pieces(const PositionedGate& gate, unsigned share_bits) {
    for (unsigned control : gate.controls) {
        if (control < share_bits) return false;
    }
    if (gate.condition) {
        for (unsigned position : gate.condition->positions()) {
            if (position < share_bits) return false;
        }
    }
    return true;
}

unsigned rank_bits_of(int ranks, unsigned qubits) {
    if (ranks < 1 || (ranks & (ranks - 1)) != 0) {
        throw std::runtime_error("a distributed run needs a power of two of ranks, not " + std::to_string(ranks));
    }
    const auto bits = static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(ranks)));
    if (bits > qubits) {
        throw std::runtime_error("the state of " + std::to_string(qubits) + " qubits has " +
                                 std::to_string(uint64_t{1} << qubits) + " amplitudes, fewer than the " +
                                 std::to_string(ranks) + " ranks that would share it");
    }
    return bits;
}

}  // namespace

DistributedEngine::DistributedEngine(Circuit circuit, Communicator& ranks, const DistributedSettings& settings)
    : circuit_(std::move(circuit)), ranks_(ranks), settings_(settings) {
    check_engine_circuit(circuit_);
    qubit_count_ = static_cast<unsigned>(circuit_.qubit_number);
    const unsigned rank_bits = rank_bits_of(ranks.size(), qubit_count_);
    share_bits_ = qubit_count_ - rank_bits;
    index_offset_ = static_cast<uint64_t>(ranks.rank()) << share_bits_;

    // The buffer holds a piece of this rank's share and its partner's.
    const uint64_t half = settings.exchange_bytes / (2 * sizeof(amplitude));
    if (rank_bits > 0 && half == 0) {
        throw std::runtime_error("the exchange buffer of " + std::to_string(settings.exchange_bytes) +
                                 " bytes cannot hold one amplitude of each of two ranks");
    }
    while (piece_bits_ < share_bits_ && (uint64_t{2} << piece_bits_) <= half) ++piece_bits_;

    const uint64_t buffer_bytes = rank_bits > 0 ? state_vector_bytes(piece_bits_ + 1) : 0;
    ensure_memory_for(simulation_peak({share_bits_}, false).total() + buffer_bytes);
    state_ = StateVector(share_bits_);
    touch_in_parallel(state_);
    if (ranks.rank() == 0) state_.data()[0] = amplitude(1.0, 0.0);
    if (rank_bits > 0) exchange_ = StateVector(piece_bits_ + 1);
}

void DistributedEngine::run() {
    if (ran_) throw std::logic_error("DistributedEngine::run: the circuit has already run");
    ran_ = true;
    const GateSequence sequence = sequence_gates(circuit_);
    measured_ = sequence.measured;

    // Gates on rank qubits stay out of blocks, as they swap pieces with a
    // partner; diagonal ones join them (each share holds one value of the
    // rank bits).
    run_plan(state_.data(), share_bits_, index_offset_, sequence.gates, settings_.blocks, plan_,
             [this](const PositionedGate& gate) {
                 if (gate.target < share_bits_) {
                     apply_within_share(gate);
                 } else {
                     apply_across_ranks(gate);
                 }
             });
}

void DistributedEngine::apply_within_share(const PositionedGate& gate) {
    if (joins_blocks(gate)) {
        ChunkGate share(gate, bit(share_bits_) - 1);
        if (share.select(index_offset_)) share.apply_shared(state_.data());
        return;
    }
    // A condition of very many patterns: they go to the kernels a block at a
    // time, those that this rank's own bits satisfy, without those bits.
    PairSpace space;
    space.qubit_count = share_bits_;
    space.target = gate.target;
    uint64_t ones = 0, rank_fixed = 0;
    std::vector<unsigned> fixed = gate.condition->positions();
    for (unsigned control : gate.controls) {
        fixed.push_back(control);
        ones |= bit(control);
    }
    for (unsigned position : fixed) {
        if (position < share_bits_) {
            space.fixed.push_back(position);
        } else {
            rank_fixed |= bit(position);
        }
    }
    const uint64_t within = bit(share_bits_) - 1;
    std::vector<uint64_t> batch;
    const auto flush = [&] {
        space.patterns = batch.data();
        space.pattern_count = batch.size();
        apply_to_whole_state(state_.data(), gate.arithmetic, space);
        batch.clear();
    };
    gate.condition->for_each_satisfying([&](uint64_t pattern) {
        pattern |= ones;
        if ((pattern & rank_fixed) != (index_offset_ & rank_fixed)) return;
        batch.push_back(pattern & within);
        if (batch.size() == pattern_block) flush();
    });
    if (!batch.empty()) flush();
}

void DistributedEngine::apply_across_ranks(const PositionedGate& gate) {
    if (gate.condition && gate.condition->satisfying_count() > max_patterns_across_ranks) {
        throw std::runtime_error("a gate on a qubit that picks the rank reads a condition of more than " +
                                 std::to_string(max_patterns_across_ranks) +
                                 " satisfying outcomes; a distributed run cannot sort so many");
    }
    const unsigned target = gate.target;
    const auto rank_bit = static_cast<int>(bit(target - share_bits_));
    const int partner = ranks_.rank() ^ rank_bit;
    const bool upper = (ranks_.rank() & rank_bit) != 0;  // this share holds the pairs' y amplitudes
    const uint64_t piece = bit(piece_bits_);

    // The buffer is a chunk of the pieces' positions and the target: its x
    // half first, its y half after.
    ChunkGate chunk(gate, (piece - 1) | bit(target));
    amplitude* mine = exchange_.data() + (upper ? piece : 0);
    amplitude* theirs = exchange_.data() + (upper ? 0 : piece);
    const bool mixes = mixes_pairs(gate.arithmetic.code);
    if (!mixes) {
        // Each amplitude's new value depends on it alone: the partner's half
        // is never read for this rank's, and holds zeros.
        std::memset(static_cast<void*>(theirs), 0, piece * sizeof(amplitude));
    }
    const uint64_t others = index_offset_ & ~bit(target);
    if (selects_whole_pieces(gate, share_bits_)) {
        // No control or condition qubit within the shares: every pair of a
        // piece is the piece's and its partner's amplitude at the same place,
        // computed where they lie, without a copy.
        amplitude* x = upper ? theirs : mine;
        amplitude* y = upper ? mine : theirs;
        for (uint64_t j = 0; j < bit(share_bits_ - piece_bits_); ++j) {
            amplitude* held = state_.data() + j * piece;
            if (!chunk.select((j << piece_bits_) | others)) continue;
            if (mixes) ranks_.exchange(partner, held, theirs, piece * sizeof(amplitude));
            (upper ? y : x) = held;
            for_each_share(piece, parallel_copy_threshold, [&](uint64_t begin, uint64_t end) {
                apply_to_pair_arrays(x + begin, y + begin, end - begin, gate.arithmetic);
            });
        }
        return;
    }
    for (uint64_t j = 0; j < bit(share_bits_ - piece_bits_); ++j) {
        amplitude* held = state_.data() + j * piece;
        // Both partners make the same choice: their index bits differ only
        // in the target's.
        if (!chunk.select((j << piece_bits_) | others)) continue;
        copy_amplitudes(mine, held, piece);
        if (mixes) ranks_.exchange(partner, held, theirs, piece * sizeof(amplitude));
        chunk.apply_shared(exchange_.data());
        copy_amplitudes(held, mine, piece);
    }
}

std::map<std::string, double> DistributedEngine::keyed_probabilities(const OutcomeRequest& request) {
    const int rank = ranks_.rank();
    const int last = ranks_.size() - 1;
    KeyedSums sums(qubit_count_, request.mqubits);
    // The table of a selection is the same on every rank, and so is its room.
    if (!sums.keys_are_indices()) {
        const OutcomeKeys keys = outcome_keys_of_state(state_.data(), state_.size(), request.mqubits, false);
        const uint64_t bytes = outcome_peak(keys.count, keys.width, keys.summed, request.shots).total();
        run_in_agreement(ranks_, [bytes] { ensure_memory_for(bytes); });
    }

    // The sums go on from rank to rank in index order.
    std::vector<double> carried = sums.carried();
    const size_t carried_bytes = carried.size() * sizeof(double);
    if (rank > 0) {
        ranks_.receive(rank - 1, carried.data(), carried_bytes);
        sums.continue_from(carried);
    }
    sums.add_state(state_.data(), index_offset_, state_.size());
    carried = sums.carried();
    if (rank < last) ranks_.send(rank + 1, carried.data(), carried_bytes);
    ranks_.broadcast(last, carried.data(), carried_bytes);
    sums.continue_from(carried);

    if (sums.keys_are_indices() && last > 0) {
        // A key per basis state: every rank's keys go to every rank, where
        // they all fit.
        std::map<std::string, double>& keys = sums.index_keys();
        const uint64_t mine = keys.size();
        std::vector<char> counts(sizeof mine);
        std::memcpy(counts.data(), &mine, sizeof mine);
        const std::vector<char> all_counts = ranks_.gather_to_all(counts);
        uint64_t total = 0;
        for (size_t r = 0; r < all_counts.size(); r += sizeof total) {
            uint64_t count = 0;
            std::memcpy(&count, all_counts.data() + r, sizeof count);
            total += count;
        }
        const uint64_t bytes = outcome_peak(total, qubit_count_, false, request.shots).total() +
                               total * (qubit_count_ + sizeof(double));
        run_in_agreement(ranks_, [&] {
            if (!fits_in_memory(bytes)) {
                throw MemoryShortage("the probabilities of every basis state (" + std::to_string(total) +
                                     " keys) do not fit the memory of every rank; pass \"mqubits\" to select "
                                     "fewer qubits");
            }
        });
        std::vector<char> packed;
        packed.reserve(keys.size() * (qubit_count_ + sizeof(double)));
        for (const auto& [key, p] : keys) {
            packed.insert(packed.end(), key.begin(), key.end());
            const char* bytes_of_p = reinterpret_cast<const char*>(&p);
            packed.insert(packed.end(), bytes_of_p, bytes_of_p + sizeof p);
        }
        keys.clear();
        const std::vector<char> every = ranks_.gather_to_all(packed);
        packed = std::vector<char>();
        // Ranks hold ascending indices, so their keys come in key order.
        for (size_t at = 0; at < every.size(); at += qubit_count_ + sizeof(double)) {
            double p = 0;
            std::memcpy(&p, every.data() + at + qubit_count_, sizeof p);
            keys.emplace_hint(keys.end(), std::string(every.data() + at, qubit_count_), p);
        }
    }
    return std::move(sums).keys();
}

void DistributedEngine::normalise() {
    const int rank = ranks_.rank();
    const int last = ranks_.size() - 1;
    double sum = 0.0;
    if (rank > 0) ranks_.receive(rank - 1, &sum, sizeof sum);
    sum = squared_norm(state_.data(), state_.size(), sum);
    if (rank < last) ranks_.send(rank + 1, &sum, sizeof sum);
    ranks_.broadcast(last, &sum, sizeof sum);
    divide_amplitudes(state_.data(), state_.size(), std::sqrt(sum));
}

StateVector DistributedEngine::gathered_state() {
    // Every rank gathers, or none: one without room says so.
    const bool room = fits_in_memory(state_vector_bytes(qubit_count_));
    if (ranks_.largest(room ? 0 : 1) != 0) return StateVector();
    StateVector whole(qubit_count_);
    const uint64_t share = state_.size();
    copy_amplitudes(whole.data() + index_offset_, state_.data(), share);
    for (int r = 0; r < ranks_.size(); ++r) {
        ranks_.broadcast(r, whole.data() + (static_cast<uint64_t>(r) << share_bits_), share * sizeof(amplitude));
    }
    return whole;
}

DistributedOutcome DistributedEngine::finish(const OutcomeRequest& request, bool gather_state) {
    if (!ran_) throw std::logic_error("DistributedEngine::finish: the circuit has not run");
    DistributedOutcome outcome;
    exchange_ = StateVector();
    if (request.keyed) outcome.probabilities = keyed_probabilities(request);
    if (!measured_) {
        normalise();
        if (ranks_.size() == 1) {
            outcome.final_state = std::move(state_);
        } else if (gather_state) {
            outcome.final_state = gathered_state();
        }
    }
    state_ = StateVector();
    return outcome;
}

}  // namespace tessel
