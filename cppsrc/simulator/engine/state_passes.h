#pragma once

// Passes over a whole state, the threads sharing the work where the order of
// the work cannot change a bit: the first touch of its pages, the
// probability vector, the division by the norm; and the norm's sum, in index
// order so that it is reproducible.

#include <cstddef>

#include "simulator/state/amplitude.h"
#include "simulator/state/state_vector.h"

namespace tessel {

// re^2 + im^2 summed over the amplitudes in index order, one after another,
// onto `sum` (what the amplitudes before these summed to). Amplitudes that
// are exactly zero are skipped eight at a time: adding +0.0 to a sum of
// squares never changes it, so the result has the same bits.
double squared_norm(const amplitude* state, size_t size, double sum = 0.0);

// Divides every amplitude by `norm`, the threads sharing the work; a norm of
// exactly 1 changes nothing and costs nothing.
void divide_amplitudes(amplitude* state, size_t size, double norm);

// Has the kernel map and zero the state's pages now, the threads sharing the
// work as they share the gates' pairs, rather than one page at a time in
// whichever pass first comes by.
void touch_in_parallel(StateVector& state);

// re^2 + im^2 of every amplitude, each thread writing first the part it fills.
ProbabilityVector probabilities_of(const StateVector& state);

}  // namespace tessel
