#include "simulator/state_vector.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace tessel {

namespace {

constexpr uintptr_t cache_line = 64, page = 4096;

// Tags the whole 2 MiB regions of [data, data + bytes) for huge pages; call
// it before the memory is first written. Failure (Linux built without huge
// pages) leaves ordinary pages.
void advise_huge_pages(void* data, size_t bytes) {
    constexpr uintptr_t huge_page = uintptr_t{1} << 21;
    const uintptr_t start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
    const uintptr_t last = (start + bytes) & ~(huge_page - 1);
    if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

StateVector::StateVector(size_t count, int) {
    if (count == 0) return;
    if (count > (SIZE_MAX - page) / sizeof(amplitude)) throw std::bad_alloc();
    // A page more than the amplitudes, to move their start a line past a
    // page boundary; malloc aligns to 16 bytes, one amplitude.
    const size_t bytes = count * sizeof(amplitude) + page;
    storage_ = std::calloc(bytes, 1);
    if (storage_ == nullptr) throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(storage_);
    data_ = reinterpret_cast<amplitude*>(start + (page + cache_line - start % page) % page);
    size_ = count;
    advise_huge_pages(storage_, bytes);
}

StateVector::~StateVector() { std::free(storage_); }

}  // namespace tessel
