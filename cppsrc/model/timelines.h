#pragma once

// Placement of gate units into time steps. Each local qubit has a timeline:
// position t is what the qubit does in step t (a unit, an I unit, or a filler
// for a step that a multi-qubit unit stored in another timeline occupies).

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "model/circuit_model.h"

namespace tessel {

class Timelines {
public:
    explicit Timelines(uint64_t qubit_count) : lines_(qubit_count) {}

    uint64_t qubit_count() const { return lines_.size(); }

    // Puts the unit in the first step after everything already on its
    // qubits (qubit, then qubit2 and qubit3 as its qubit_count says) and
    // returns that step. A non-empty condition is copied into the unit. The
    // qubits must be distinct and below qubit_count().
    uint64_t place_gate(GateUnit unit, const Condition& condition);

    // Measures each qubit into the classical bit at the same position, all in
    // one step after everything on the measured qubits and after every unit
    // placed before it that reads or writes one of those classical bits, and
    // returns it. Units of one step run in timeline order, so a reader in the
    // measurement's step could otherwise see the value written after it. The
    // measurement is a barrier: every timeline reaches past that step.
    uint64_t place_measure(const std::vector<uint64_t>& qubits, const std::vector<uint64_t>& clbits);

    // The steps 0 to `depth`. Throws std::runtime_error "Qubit <d> has been
    // measured." when anything but an I unit follows a qubit's measurement.
    Circuit assemble(uint64_t depth, uint64_t clbit_count) const;

private:
    void fill(uint64_t qubit, uint64_t length);  // I units up to `length`, then a filler
    void pad(uint64_t qubit, uint64_t length);   // I units up to `length`

    // The step after the last unit that reads or writes each classical bit
    // (a bit never used has no entry: registers may declare billions).
    void touch_clbit(uint64_t clbit, uint64_t step);

    std::vector<std::vector<GateUnit>> lines_;
    std::unordered_map<uint64_t, uint64_t> clbit_free_from_;
};

}  // namespace tessel
