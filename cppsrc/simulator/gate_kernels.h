#pragma once

// Applies one gate unit to a state vector in place, by the kernel of its code.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "circuit/circuit_model.h"
#include "simulator/amplitude.h"

namespace tessel {

// The amplitudes a conditional gate acts on: those whose bits at `positions`
// equal one of the `patterns` (index masks over those positions).
struct AmplitudeSelection {
    std::vector<unsigned> positions;
    const uint64_t* patterns = nullptr;
    size_t pattern_count = 0;
};

// `state` holds 2^qubit_count amplitudes; qubit q is bit qubit_count-1-q of
// the index. The unit's qubits must be valid and distinct. Codes without an
// operation (0, I, MEASURE, anything outside the table) change nothing.
void apply_gate(amplitude* state, unsigned qubit_count, const GateUnit& unit);
void apply_gate(amplitude* state, unsigned qubit_count, const GateUnit& unit, const AmplitudeSelection& selection);

}  // namespace tessel
