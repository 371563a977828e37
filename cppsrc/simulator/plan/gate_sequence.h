#pragma once

// The gates a circuit applies to its state, in the order the engine applies
// them (steps in order, the units of a step in order), told in index bit
// positions, each condition resolved against the measurements before it.
//
// Measurements are deferred: a measured qubit is never changed again, so its
// outcome stays readable in its index bit, and a measurement changes no
// amplitude. It only records which qubit its classical bit now holds, which
// decides which amplitudes a later condition selects. So once the conditions
// are resolved, a circuit is a plain list of gates: nothing else happens to
// the amplitudes between them.

#include <memory>
#include <vector>

#include "model/circuit_model.h"
#include "simulator/kernels/gate_kernels.h"
#include "simulator/plan/condition_patterns.h"

namespace tessel {

struct PositionedGate {
    GateArithmetic arithmetic;
    unsigned target = 0;             // index bit position
    std::vector<unsigned> controls;  // index bit positions that must hold 1
    // The measurement outcomes the gate acts on; null when it acts on all.
    std::shared_ptr<const ConditionPatterns> condition;
};

struct GateSequence {
    std::vector<PositionedGate> gates;
    bool measured = false;  // an unconditional MEASURE ran
};

// Units that change no amplitude (I, MEASURE, fillers) and conditional units
// whose condition no outcome satisfies leave no gate; a condition that every
// outcome satisfies leaves an unconditional gate. Throws std::runtime_error
// for a conditional MEASURE whose condition some outcome satisfies: splitting
// only some histories would leave the qubit measured in some and live in
// others. The circuit's indices must be valid (StateEngine checks them).
GateSequence sequence_gates(const Circuit& circuit);

// The text that names a unit in the engine's messages, such as "H in circuit
// unit 3".
std::string describe_unit(const GateUnit& unit, size_t layer);

}  // namespace tessel
