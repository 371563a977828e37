#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessel {

// `value` written in binary with `digits` digits, most significant first, as
// outcome keys are: digits beyond the 64 bits of `value` are '0'.
inline std::string binary_key(uint64_t value, size_t digits) {
    std::string key(digits, '0');
    for (size_t d = 0; d < digits && d < 64; ++d) {
        if ((value >> d) & 1) key[digits - 1 - d] = '1';
    }
    return key;
}

}  // namespace tessel
