#pragma once

// Gates swept a vector at a time over amplitudes held in the cache (a cache
// block's chunk).
//
// A gate with controls or condition qubits among the chunk's positions: the
// pair walk cuts its pairs into short runs between the fixed bits, and into
// single pairs where a fixed bit lies within a vector (positions 0 and 1),
// which costs several times a sweep. Here the vectors whose fixed bits at
// position 2 and above hold the pattern are visited directly, and a fixed bit
// within a vector becomes a lane mask: every lane gets the gate's arithmetic,
// and the lanes outside the pattern keep the amplitudes they had, unchanged to
// the bit. The selected lanes get exactly the operations the walk gives them.
//
// A diagonal gate whose target lies outside the chunk: every amplitude there
// is the same half of its pair, and gets that half's arithmetic.

#include "simulator/state/amplitude.h"
#include "simulator/kernels/gate_kernels.h"
#include "simulator/kernels/pair_space.h"

namespace tessel {

// Whether the sweep can take the gate's pairs: the gate has an operation and
// the amplitudes fill a vector (four).
bool joins_masked_sweep(const GateArithmetic& gate, const PairSpace& space);

// Visits every pair of `space` (each pattern, ones included) in the
// 2^space.qubit_count amplitudes at `state`, on the calling thread.
void apply_masked_sweep(amplitude* state, const GateArithmetic& gate, const PairSpace& space);

// A diagonal gate (one whose arithmetic on x never reads y, nor on y x) whose
// target bit lies outside the amplitudes' positions, so that it holds one
// value for all of them: 1 (`upper`), and each amplitude of `space`'s
// patterns gets the gate's arithmetic on y; 0, and on x. The target in
// `space` is not read. Amplitudes that fill a vector are swept a vector at a
// time, fewer one by one.
void apply_diagonal_half(amplitude* state, const GateArithmetic& gate, const PairSpace& space, bool upper);

}  // namespace tessel
