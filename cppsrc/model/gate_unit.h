#pragma once

// The shapes a GateUnit is made in, with the arity rules of the gate table,
// and the conversion of a gate parameter into the unit's angle.

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/circuit_model.h"

namespace tessel {

// Why the gate `name` cannot be made as a unit on `qubit_count` qubits; empty
// when it can. Names outside the table, the controlled gates with too few or
// too many operands and every gate on 0 or more than 3 qubits are refused.
std::string gate_shape_error(const std::string& name, size_t qubit_count);

// The factories throw std::runtime_error with gate_shape_error's text.
GateUnit make_one_qubit_unit(const std::string& name, uint64_t qubit);
GateUnit make_one_qubit_unit(const std::string& name, uint64_t qubit, double angle);
GateUnit make_two_qubit_unit(const std::string& name, uint64_t qubit, uint64_t qubit2);
GateUnit make_three_qubit_unit(const std::string& name, uint64_t qubit, uint64_t qubit2, uint64_t qubit3);

// "I" on a qubit: what a qubit does in a step where nothing else acts on it.
GateUnit make_identity_unit(uint64_t qubit);
// Marks a step of a qubit that a multi-qubit unit stored elsewhere occupies.
GateUnit make_filler_unit(uint64_t qubit);

}  // namespace tessel
