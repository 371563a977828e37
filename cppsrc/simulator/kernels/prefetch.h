#pragma once

// Software prefetches of amplitudes about to be written.

#include <cstdint>

namespace tessel {

// The lines of `doubles` doubles from p, `ahead` doubles further on. A
// prefetch never faults, so it may pass the end of the state; the address is
// formed as an integer for that reason. The write hint becomes a plain
// prefetch on the baseline instruction set (no PREFETCHW); an explicit
// PREFETCHW measured the same.
[[gnu::always_inline]] inline void prefetch_for_write(const double* p, uint64_t ahead, uint64_t doubles) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(p) + ahead * sizeof(double);
    for (uint64_t line = 0; line < doubles * sizeof(double); line += 64) {
        __builtin_prefetch(reinterpret_cast<const void*>(start + line), 1, 3);
    }
}

}  // namespace tessel
