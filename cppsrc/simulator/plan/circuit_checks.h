#pragma once

// What the engine accepts of a circuit, checked before it allocates anything.

#include "model/circuit_model.h"

namespace tessel {

// Throws std::runtime_error naming the first unit the engine cannot run:
// qubit or classical bit indices out of range, a qubit named twice, a unit on
// a measured qubit, an angle that is not a finite number; and for a circuit
// of more qubits than an amplitude index can number. Which qubits are
// measured when is known before the run: only an unconditional MEASURE
// measures.
void check_engine_circuit(const Circuit& circuit);

}  // namespace tessel
