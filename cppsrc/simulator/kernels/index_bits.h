#pragma once

// Bit work on amplitude indices: sets of index bit positions as masks.

#include <cstdint>

namespace tessel::index_bits {

inline uint64_t bit(unsigned position) { return uint64_t{1} << position; }
inline unsigned count(uint64_t mask) { return static_cast<unsigned>(__builtin_popcountll(mask)); }

// Spreads the low bits of `value` over the set bits of `mask`, lowest first.
inline uint64_t deposit(uint64_t value, uint64_t mask) {
    uint64_t result = 0;
    for (; mask != 0; mask &= mask - 1, value >>= 1) {
        if (value & 1) result |= mask & (~mask + 1);
    }
    return result;
}

// The next larger value whose bits all lie in `mask`; 0 after the largest.
inline uint64_t next_within(uint64_t value, uint64_t mask) { return ((value | ~mask) + 1) & mask; }

// Where index bit `position` lies among the positions of `set`.
inline unsigned rank_in(unsigned position, uint64_t set) { return count(set & (bit(position) - 1)); }

// The bits of `mask` (all in `set`) moved to their ranks among `set`.
inline uint64_t compress(uint64_t mask, uint64_t set) {
    uint64_t local = 0;
    for (; mask != 0; mask &= mask - 1) local |= bit(rank_in(static_cast<unsigned>(__builtin_ctzll(mask)), set));
    return local;
}

}  // namespace tessel::index_bits
