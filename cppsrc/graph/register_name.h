#pragma once

// The name of a register vertex: one letter, the first id, an underscore and
// the count, as in q0_3 (qubit ids 0, 1, 2) or c1_2 (classical bit ids 1, 2).

#include <string>

namespace tessel {

struct RegisterName {
    bool qubits = true;  // the letter is q; any other letter declares classical bits
    int first = 0;
    int count = 0;
};

// Splits the text after the letter at underscores, skipping empty pieces, and
// reads the first two pieces as decimal numbers; later pieces are ignored.
// Throws std::runtime_error for a name without a letter and two pieces, a
// piece of those two that is not decimal digits only, or ids that do not fit
// an int. Keeps no state between calls.
RegisterName parse_register_name(const std::string& name);

}  // namespace tessel
