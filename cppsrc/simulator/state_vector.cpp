#include "simulator/state_vector.h"

#include <sys/mman.h>

#include <algorithm>

namespace tessel {

namespace {

constexpr uintptr_t cache_line = 64;
constexpr size_t amplitudes_per_line = cache_line / sizeof(amplitude);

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
    // Room to move the start onto a line; malloc aligns to 16 bytes, one
    // amplitude, so at most three amplitudes go unused.
    storage_.reserve(size_ + amplitudes_per_line - 1);
    const uintptr_t start = reinterpret_cast<uintptr_t>(storage_.data());
    offset_ = ((cache_line - start % cache_line) % cache_line) / sizeof(amplitude);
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
