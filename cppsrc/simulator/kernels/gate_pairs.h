#pragma once

// Two one-qubit gates in one sweep over amplitudes held in the cache. Each
// quad of amplitudes that differ only in the two targets' bits is loaded once:
// the first gate's two pairs get its arithmetic, then the second gate's two
// pairs get theirs, and the quad is stored. Every amplitude goes through
// exactly the operations, in exactly the order, that two sweeps give it; the
// cache traffic is halved.

#include <cstdint>

#include "simulator/state/amplitude.h"
#include "simulator/kernels/gate_kernels.h"

namespace tessel {

// Whether a gate can be the first or second of a pair: one of the ops the
// paired sweep is built for (H, X, Rx, Ry, Rz, P, T).
bool joins_gate_pairs(const GateArithmetic& gate);

// Applies `first` to every pair of target position `first_target`, then
// `second` to every pair of `second_target`, over the 2^qubit_count
// amplitudes at `state`. The targets differ and lie from vector_lane_bits up;
// both gates join gate pairs.
void apply_gate_pair(amplitude* state, unsigned qubit_count, const GateArithmetic& first, unsigned first_target,
                     const GateArithmetic& second, unsigned second_target);

}  // namespace tessel
