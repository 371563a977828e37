#pragma once

// The console print of a circuit: a JSON-like text of its steps and units,
// for people to read (names are not escaped, conditions are not shown).

#include <string>

#include "model/circuit_model.h"

namespace tessel {

std::string circuit_to_text(const Circuit& circuit);
std::string circuit_unit_to_text(const CircuitUnit& step);
std::string gate_unit_to_text(const GateUnit& unit);

}  // namespace tessel
