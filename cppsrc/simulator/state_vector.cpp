#include "simulator/state_vector.h"

#include <sys/mman.h>

#include <algorithm>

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

StateVector::StateVector(unsigned qubit_count) : size_(size_t{1} << qubit_count) {
    // Room to move the start to a line past a page boundary; malloc aligns to
    // 16 bytes, one amplitude, so at most a page less one amplitude goes
    // unused (three amplitudes for malloc's large blocks).
    storage_.reserve(size_ + page / sizeof(amplitude) - 1);
    const uintptr_t start = reinterpret_cast<uintptr_t>(storage_.data());
    offset_ = ((page + cache_line - start % page) % page) / sizeof(amplitude);
    advise_huge_pages(storage_.data(), storage_.capacity() * sizeof(amplitude));
    storage_.assign(offset_ + size_, amplitude(0.0, 0.0));
}

std::vector<amplitude> StateVector::release() {
    std::vector<amplitude> amplitudes = std::move(storage_);
    // Forward copy: the source lies ahead of the destination.
    const auto first = amplitudes.begin() + static_cast<std::ptrdiff_t>(offset_);
    if (offset_ != 0) std::copy(first, amplitudes.end(), amplitudes.begin());
    amplitudes.resize(size_);
    storage_.clear();
    offset_ = size_ = 0;
    return amplitudes;
}

}  // namespace tessel
