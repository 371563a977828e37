#pragma once

// Which amplitude pairs a gate visits, in index bit positions: the pairs
// (x, y) that differ only in the target bit, restricted to the indices whose
// fixed bits hold one of the given patterns.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessel {

struct PairSpace {
    unsigned qubit_count = 0;     // n: the state has 2^n amplitudes
    unsigned target = 0;          // bit position of the target
    std::vector<unsigned> fixed;  // bit positions of controls and condition qubits
    uint64_t ones = 0;            // bits set in every visited index (the controls)
    // Values of the condition qubits' bits, one index mask per selected
    // assignment; a pair is visited once for each.
    const uint64_t* patterns = nullptr;
    size_t pattern_count = 0;
};

// The pairs of a space, numbered 0 to pair_count - 1: one per pattern and
// assignment of the free bits. The fixed positions must be distinct and
// differ from the target.
inline uint64_t pair_count(const PairSpace& space) {
    const unsigned free_bits = space.qubit_count - 1 - static_cast<unsigned>(space.fixed.size());
    return static_cast<uint64_t>(space.pattern_count) << free_bits;
}

}  // namespace tessel
