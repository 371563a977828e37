#include "simulator/state/state_vector.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace tessel::detail {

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

std::pair<void*, void*> allocate_zeroed_past_a_page(size_t bytes) {
    // A page more than asked, to move the start a line past a page boundary;
    // malloc aligns to 16 bytes. Below a page only the cache line matters,
    // and zeroing a page would cost more than a small run.
    const size_t room = bytes < page ? cache_line : page;
    if (bytes > SIZE_MAX - room) throw std::bad_alloc();
    void* block = std::calloc(bytes + room, 1);
    if (block == nullptr) throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    advise_huge_pages(block, bytes + room);
    const uintptr_t aligned = bytes < page ? (start + cache_line - 1) & ~(cache_line - 1)
                                           : start + (page + cache_line - start % page) % page;
    return {block, reinterpret_cast<void*>(aligned)};
}

void free_zeroed(void* block) { std::free(block); }

}  // namespace tessel::detail
