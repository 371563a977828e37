#pragma once

// Normalising a final state: the sum of the squared magnitudes, in index
// order so that it is reproducible, and the division by its square root.

#include <cstddef>

#include "simulator/amplitude.h"

namespace tessel {

// re^2 + im^2 summed over the amplitudes in index order, one after another.
// Amplitudes that are exactly zero are skipped eight at a time: adding +0.0
// to a sum of squares never changes it, so the result has the same bits.
double squared_norm(const amplitude* state, size_t size);

// Divides every amplitude by `norm`, the threads sharing the work; a norm of
// exactly 1 changes nothing and costs nothing.
void divide_amplitudes(amplitude* state, size_t size, double norm);

}  // namespace tessel
