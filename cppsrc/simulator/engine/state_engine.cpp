/*
 * Runs a checked circuit on one state vector and hands over its results. The constructor sets up
 * the threads, the memory and the starting state; run() sequences the gates and lets run_plan
 * apply them, with apply_alone taking those outside blocks. The amplitudes stay unnormalised in
 * state_, where the const readers can look at them repeatedly. finish() derives the requested
 * results, then normalises the state and moves it out, after which require_state() refuses further
 * reads.
 */
#include "simulator/engine/state_engine.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "model/gate_set.h"
#include "simulator/engine/plan_run.h"
#include "simulator/engine/state_passes.h"
#include "simulator/kernels/gate_application.h"
#include "simulator/plan/circuit_checks.h"
#include "simulator/results/probabilities.h"
#include "simulator/state/parallel_shares.h"
#include "simulator/state/state_memory.h"

namespace tessel {

void prepare_engine_threads(int qubit_count) {
    // Smaller states never leave the calling thread.
    const bool shared = qubit_count >= max_circuit_qubits ||
                        (qubit_count >= 0 && uint64_t{1} << qubit_count >= parallel_pair_threshold);
    // The unused call in the other branch makes the calling thread's exception storage exist now,
    // while memory is still free.
    if (shared) {
        prepare_share_threads();
    } else {
        (void)std::uncaught_exceptions();
    }
}

StateEngine::StateEngine(Circuit circuit, const BlockSettings& blocks) : circuit_(std::move(circuit)), blocks_(blocks) {
    check_engine_circuit(circuit_);
    // The threads first, so that the guard sees their stacks mapped.
    prepare_engine_threads(circuit_.qubit_number);
    // Comes after the circuit check, so the qubit count is known to be in range, and before the
    // allocation it guards.
    ensure_state_fits(circuit_.qubit_number);
    qubit_count_ = static_cast<unsigned>(circuit_.qubit_number);
    state_ = StateVector(qubit_count_);
    touch_in_parallel(state_);
    // All qubits start at 0. This must follow touch_in_parallel, which writes a zero at index 0.
    state_.data()[0] = amplitude(1.0, 0.0);
}

void StateEngine::run() {
    if (ran_) throw std::logic_error("StateEngine::run: the circuit has already run");
    // Set before any gate runs, so a run that throws cannot be repeated on a partly changed state.
    ran_ = true;
    const GateSequence sequence = sequence_gates(circuit_);
    measured_ = sequence.measured;

    run_plan(state_.data(), qubit_count_, 0, sequence.gates, blocks_, plan_,
             [this](const PositionedGate& gate) { apply_alone(gate); });
}

void StateEngine::apply_alone(const PositionedGate& gate) {
    PairSpace space;
    space.qubit_count = qubit_count_;
    space.target = gate.target;
    if (gate.condition) space.fixed = gate.condition->positions();
    for (unsigned control : gate.controls) {
        space.fixed.push_back(control);
        space.ones |= uint64_t{1} << control;
    }
    // With no condition, the single pattern 0 is enough: the control bits are carried by
    // space.ones.
    if (!gate.condition) {
        static const uint64_t whole_state = 0;
        space.patterns = &whole_state;
        space.pattern_count = 1;
        apply_to_whole_state(state_.data(), gate.arithmetic, space);
        return;
    }
    // The satisfying patterns go to the kernels a block at a time.
    std::vector<uint64_t> block;
    block.reserve(static_cast<size_t>(std::min<uint64_t>(gate.condition->satisfying_count(), pattern_block)));
    // Different patterns fix different bit values and so select different pairs, which is why the
    // gate can be applied in several calls. Clearing keeps the reserved storage for the next
    // block.
    const auto flush = [&] {
        space.patterns = block.data();
        space.pattern_count = block.size();
        apply_to_whole_state(state_.data(), gate.arithmetic, space);
        block.clear();
    };
    gate.condition->for_each_satisfying([&](uint64_t mask) {
        block.push_back(mask);
        if (block.size() == pattern_block) flush();
    });
    // Applies the last, partly filled block; a condition that nothing satisfies gets here with an
    // empty one and changes nothing.
    if (!block.empty()) flush();
}

void StateEngine::require_state() const {
    if (state_taken_) throw std::logic_error("StateEngine: the final state has already been taken");
}

std::vector<double> StateEngine::probability_vector() const {
    require_state();
    return probabilities_of(state_).to_vector();
}

std::vector<amplitude> StateEngine::final_state() const {
    require_state();
    if (measured_) return {};
    StateVector copy = StateVector::of_size(state_.size());
    std::copy(state_.data(), state_.data() + state_.size(), copy.data());
    // The norm is divided out of the copy only, so later calls still read the amplitudes as the
    // run left them.
    divide_amplitudes(copy.data(), copy.size(), std::sqrt(squared_norm(copy.data(), copy.size())));
    return copy.to_vector();
}

std::vector<amplitude> StateEngine::take_final_state() {
    OutcomeRequest state_alone;
    state_alone.keyed = false;
    return finish(state_alone).final_state.to_vector();
}

RunOutcome StateEngine::finish(const OutcomeRequest& request) {
    require_state();
    // Set before the memory guards, so a finish() that throws also ends the use of this engine.
    state_taken_ = true;
    RunOutcome outcome;
    if (request.probability_vector) {
        // A probability is one double where an amplitude is two, hence half the bytes: 8 MiB
        // beside a 16 MiB state at 20 qubits.
        ensure_memory_for(state_vector_bytes(qubit_count_) / 2);
        outcome.probability_vector = probabilities_of(state_);
    }
    const ProbabilityVector& vector = outcome.probability_vector;
    if (request.keyed) {
        // Every pattern of the selected qubits bounds the keys without a pass
        // over the amplitudes; only when that does not fit are they counted.
        const auto table_bytes = [&](bool count_entries) {
            const OutcomeKeys keys = request.probability_vector
                                         ? outcome_keys(vector.data(), vector.size(), request.mqubits, count_entries)
                                         : outcome_keys_of_state(state_.data(), state_.size(), request.mqubits,
                                                                 count_entries);
            return outcome_peak(keys.count, keys.width, keys.summed, request.shots).total();
        };
        // The cheap upper bound is tried first; the exact count, which reads the amplitudes,
        // decides only when the bound does not fit.
        if (!fits_in_memory(table_bytes(false))) ensure_memory_for(table_bytes(true));
    }
    double sum = 0.0;
    // Both are chains of additions in index order over the same amplitudes:
    // side by side, each on a thread of its own.
    run_side_by_side(
        state_.size() >= parallel_pair_threshold,
        [&] {
            if (!request.keyed) return;
            outcome.probabilities = request.probability_vector
                                        ? make_probabilities(vector.data(), vector.size(), request.mqubits)
                                        : make_probabilities_of_state(state_.data(), state_.size(), request.mqubits);
        },
        [&] {
            if (!measured_) sum = squared_norm(state_.data(), state_.size());
        });
    if (measured_) {
        state_ = StateVector();
        return outcome;
    }
    // Must wait for both sums, which read the undivided amplitudes.
    divide_amplitudes(state_.data(), state_.size(), std::sqrt(sum));
    outcome.final_state = std::move(state_);
    return outcome;
}

}  // namespace tessel
