#pragma once

// Runs one Circuit exactly on a dense vector of 2^n complex amplitudes
// (qubit q is bit n-1-q of the index, so qubit 0 is the most significant).
//
// Measurements are deferred: a measured qubit is never changed again, so one
// vector holds every measurement history at once, each history being the
// amplitudes whose measured bits equal its outcomes. A measurement only
// records which qubit its classical bit now holds; a conditional gate acts on
// the amplitudes whose outcomes satisfy its condition. Each amplitude sees
// exactly the arithmetic it would see in a separate copy of the state per
// history, so the probabilities agree bit for bit with that model.
//
// The gates run in blocks where the planner finds them (block_planner.h),
// each block applied chunk by chunk, and alone elsewhere; either way every
// amplitude gets the same arithmetic, so the schedule never changes a bit.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/circuit_model.h"
#include "simulator/engine/blocked_execution.h"
#include "simulator/plan/block_planner.h"
#include "simulator/plan/gate_sequence.h"
#include "simulator/state/amplitude.h"
#include "simulator/state/state_vector.h"

namespace tessel {

// What the run should leave: the probabilities keyed over `mqubits` (as
// make_probabilities gives them; `shots` sizes the memory guard of the
// counting that follows), and the probability of every basis state.
struct OutcomeRequest {
    bool keyed = true;
    std::set<int> mqubits;
    uint64_t shots = 0;
    bool probability_vector = false;
};

struct RunOutcome {
    std::map<std::string, double> probabilities;
    ProbabilityVector probability_vector;
    StateVector final_state;  // empty once an unconditional MEASURE ran
};

// Starts the threads with which an engine over `qubit_count` qubits shares
// its work, and the thread-local storage that they and the calling thread
// need to throw, before anything large is allocated (prepare_share_threads).
// The engine calls it itself; a caller that allocates beside other engines
// calls it first, so that every thread exists before any state does.
void prepare_engine_threads(int qubit_count);

class StateEngine {
public:
    // Checks the circuit (qubit and classical bit indices in range, distinct
    // qubits per gate, no gate on a measured qubit, finite angles) and
    // throws std::runtime_error naming the first bad unit; throws
    // std::bad_alloc (MemoryError) before allocating a state that, with its
    // probability vector, the memory available now cannot hold.
    // `blocks` sets the cache blocks; default_block_settings() fits the
    // machine, and a set size of 0 runs every gate alone.
    explicit StateEngine(Circuit circuit, const BlockSettings& blocks = default_block_settings());

    // Runs the circuit once. Throws std::runtime_error for a conditional
    // MEASURE whose condition some measurement outcome satisfies.
    void run();

    // The schedule the run followed.
    const BlockPlan& plan() const { return plan_; }

    // Probability of each basis state at the end of the circuit.
    std::vector<double> probability_vector() const;
    // The normalised final state; empty once an unconditional MEASURE ran.
    std::vector<amplitude> final_state() const;
    // The same, made from the engine's own state, which it leaves empty.
    std::vector<amplitude> take_final_state();

    // What the run leaves: what `request` asks for and the final state,
    // normalised where it lies and moved out; the engine's state is left
    // empty. The keys and the norm are summed side by side from one reading
    // of the amplitudes (or of the probability vector, when there is one).
    // Throws std::bad_alloc before making a vector or a table that the
    // memory available cannot hold. Call it last.
    RunOutcome finish(const OutcomeRequest& request);

private:
    void apply_alone(const PositionedGate& gate);
    void require_state() const;

    Circuit circuit_;
    unsigned qubit_count_ = 0;
    BlockSettings blocks_;
    StateVector state_;
    BlockPlan plan_;
    bool measured_ = false;
    bool ran_ = false;
    bool state_taken_ = false;
};

}  // namespace tessel
