/*
 * Compares the size of a state vector with the physical memory reported by sysconf and throws when
 * it is larger.
 */
#include "simulator/state_memory.h"

#include <unistd.h>

#include <new>

namespace tessel {

uint64_t state_vector_bytes(uint64_t qubit_count) {
    constexpr uint64_t amplitude_bytes = 16;  // two doubles
    // 16 << 59 is 2^63 and still fits; 60 qubits would need 2^64.
    if (qubit_count >= 60) return UINT64_MAX;
    return amplitude_bytes << qubit_count;
}

uint64_t physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

void ensure_state_fits(uint64_t qubit_count) {
    const uint64_t physical = physical_memory_bytes();
    const uint64_t needed = state_vector_bytes(qubit_count);
    // With physical memory unknown, only the overflow case is refused.
    if (needed == UINT64_MAX || (physical != 0 && needed > physical)) throw std::bad_alloc();
}

}  // namespace tessel
