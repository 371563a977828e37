#pragma once

// One gate unit applied to a whole state vector in place, its pairs shared
// among the threads: the path of every gate that runs on its own.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/circuit_model.h"
#include "simulator/state/amplitude.h"
#include "simulator/kernels/gate_kernels.h"
#include "simulator/kernels/pair_space.h"

namespace tessel {

// The amplitudes a conditional gate acts on: those whose bits at `positions`
// equal one of the `patterns` (index masks over those positions).
struct AmplitudeSelection {
    std::vector<unsigned> positions;
    const uint64_t* patterns = nullptr;
    size_t pattern_count = 0;
};

// Below this many pairs a gate stays on the calling thread.
inline constexpr uint64_t parallel_pair_threshold = uint64_t{1} << 14;

// The gate's arithmetic on every pair of `space` in `state`.
void apply_to_whole_state(amplitude* state, const GateArithmetic& gate, const PairSpace& space);

// The pairs of the unit's gate: its target, its controls fixed to 1 and the
// selection's positions fixed to its patterns. qubit q is bit qubit_count-1-q.
PairSpace gate_pair_space(unsigned qubit_count, const GateUnit& unit, const AmplitudeSelection& selection);

// `state` holds 2^qubit_count amplitudes. The unit's qubits must be valid and
// distinct. Codes without an operation (0, I, MEASURE, anything outside the
// table) change nothing.
void apply_gate(amplitude* state, unsigned qubit_count, const GateUnit& unit);
void apply_gate(amplitude* state, unsigned qubit_count, const GateUnit& unit, const AmplitudeSelection& selection);

}  // namespace tessel
