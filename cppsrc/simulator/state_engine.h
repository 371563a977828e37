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

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "circuit/circuit_model.h"
#include "simulator/amplitude.h"
#include "simulator/state_vector.h"

namespace tessel {

class StateEngine {
public:
    // Checks the circuit (qubit and classical bit indices in range, distinct
    // qubits per gate, no gate on a measured qubit, finite angles) and
    // throws std::runtime_error naming the first bad unit; throws
    // std::bad_alloc (MemoryError) before allocating a state that, with its
    // probability vector, the memory available now cannot hold.
    explicit StateEngine(const Circuit& circuit);

    // Runs the circuit once. Throws std::runtime_error for a conditional
    // MEASURE whose condition some measurement outcome satisfies.
    void run();

    // Probability of each basis state at the end of the circuit.
    std::vector<double> probability_vector() const;
    // The normalised final state; empty once an unconditional MEASURE ran.
    std::vector<amplitude> final_state() const;
    // The same as final_state(), normalised in place and moved out instead of
    // copied; call it last, after probability_vector().
    std::vector<amplitude> take_final_state();

private:
    void apply_conditional(const GateUnit& unit);
    void require_state() const;

    Circuit circuit_;
    unsigned qubit_count_ = 0;
    StateVector state_;
    // Each measured classical bit: the index bit position of the qubit it holds.
    std::unordered_map<uint64_t, unsigned> held_;
    bool measured_ = false;
    bool ran_ = false;
    bool state_taken_ = false;
};

}  // namespace tessel
