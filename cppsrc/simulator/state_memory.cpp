#include "simulator/state_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace tessel {

uint64_t state_vector_bytes(uint64_t qubit_count) {
    constexpr uint64_t amplitude_bytes = 16;  // two doubles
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
    if (needed == UINT64_MAX || (physical != 0 && needed > physical)) throw std::bad_alloc();
}

void advise_huge_pages(void* data, uint64_t bytes) {
    constexpr uintptr_t huge_page = uintptr_t{1} << 21;
    const uintptr_t start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
    const uintptr_t last = (start + bytes) & ~(huge_page - 1);
    // The advice only tags the range; failure (a kernel without huge pages)
    // leaves ordinary pages.
    if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace tessel
