#pragma once

// The element type of state vectors.

#include <complex>

namespace tessel {

using amplitude = std::complex<double>;

}  // namespace tessel
