#pragma once

#include <cmath>

namespace tessel {

// A parameter in radians as the angle in degrees that gate units and device
// gates carry: the remainder modulo 4π (keeping the sign), not folded further,
// so the result lies strictly between -720 and 720.
inline double degrees(double radians) {
    return std::fmod(radians, 12.566370614359172) / 3.141592653589793 * 180;
}

}  // namespace tessel
