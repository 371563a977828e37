#pragma once

// The kernel of every gate code: the gate's arithmetic applied to a range of
// the pairs of a PairSpace, on the calling thread. Which pairs (target,
// controls, selected patterns) is the space's business, and how the pairs are
// shared among threads the caller's.

#include <cstdint>

#include "simulator/state/amplitude.h"
#include "simulator/kernels/fetch_plan.h"
#include "simulator/kernels/pair_space.h"

namespace tessel {

// What a gate does to each of its pairs: its code, and for Rx, Ry, Rz and P
// its angle in degrees. Controlled codes act on their target pair (CNOT and
// CCX swap it, YCON and ZCON apply their 2x2 matrix); their controls belong
// to the space.
struct GateArithmetic {
    int32_t code = 0;
    double angle = -1.0;
};

// Whether the code changes amplitudes at all (I, MEASURE and codes outside
// the table do not).
bool changes_amplitudes(int32_t code);

// Whether a pair's new amplitudes depend on both of its amplitudes. Those of
// diagonal gates (Z, S, Sd, Z90, T, Td, P, Rz, ZCON) each depend on the one
// amplitude alone.
bool mixes_pairs(int32_t code);

// Applies the gate to the `count` pairs (x[i], y[i]) of two arrays, on the
// calling thread: the pairs of a gate whose two halves lie apart (a share and
// the piece a partner rank sent).
void apply_to_pair_arrays(amplitude* x, amplitude* y, uint64_t count, const GateArithmetic& gate);

// Applies the gate to the pairs of `space` numbered begin to end - 1.
void apply_pairs(amplitude* state, const GateArithmetic& gate, const PairSpace& space, uint64_t begin, uint64_t end,
                 FetchPlan plan);

}  // namespace tessel
