#pragma once

// Runs one Circuit exactly on a dense vector of 2^n complex amplitudes
// (qubit q is bit n-1-q of the index, so qubit 0 is the most significant).

#include <complex>
#include <vector>

#include "circuit/circuit_model.h"

namespace tessel {

using amplitude = std::complex<double>;

class StateEngine {
public:
    // Throws std::bad_alloc (MemoryError) before allocating a state that the
    // machine's memory cannot hold.
    explicit StateEngine(const Circuit& circuit);

    void run();

    // Probability of each basis state at the end of the circuit.
    std::vector<double> probability_vector() const;
    // The normalised final state; empty once an unconditional MEASURE ran.
    std::vector<amplitude> final_state() const;

private:
    // The engine's own state; see state_engine.cpp.
};

}  // namespace tessel
