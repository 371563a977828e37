#pragma once

// The storage of state vectors and probability vectors: zeroed elements that
// start one cache line past a page boundary, whatever the allocator returns
// (less than a page starts on a cache line).
// Large blocks from malloc begin 16 bytes past one, which would split every
// 64-byte access of the gate kernels in two; and a start on the boundary
// itself, or 1 KiB past it, makes gates whose pairs lie 2 to 64 KiB apart
// about 20 percent slower than a start 64 to 512 bytes past it. Linux is
// also asked for transparent huge pages, which make gates whose pairs lie a
// few KiB apart 10 to 20 percent faster.
//
// The memory comes zeroed from calloc, which for a large block maps fresh
// pages and writes nothing: the kernel zeroes each page when it is first
// touched, in whichever thread first walks it, and pages that are only read
// are never allocated at all.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "simulator/state/amplitude.h"

namespace tessel {

namespace detail {
// Zeroed memory for `bytes` bytes past a page boundary's first cache line:
// the block to free and the start. Throws std::bad_alloc.
std::pair<void*, void*> allocate_zeroed_past_a_page(size_t bytes);
void free_zeroed(void* block);
}  // namespace detail

template <class T>
class ZeroedArray {
public:
    ZeroedArray() = default;
    // `count` elements, all zero.
    static ZeroedArray of_size(size_t count) { return ZeroedArray(count); }
    ~ZeroedArray() { detail::free_zeroed(block_); }

    // Moves only: a copy of a large vector should be written out on purpose.
    ZeroedArray(ZeroedArray&& other) noexcept { *this = std::move(other); }
    ZeroedArray& operator=(ZeroedArray&& other) noexcept {
        std::swap(block_, other.block_);
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // The elements copied into a plain vector.
    std::vector<T> to_vector() const { return std::vector<T>(data_, data_ + size_); }

protected:
    explicit ZeroedArray(size_t count) {
        if (count == 0) return;
        if (count > SIZE_MAX / sizeof(T) / 2) throw std::bad_alloc();
        const auto [block, start] = detail::allocate_zeroed_past_a_page(count * sizeof(T));
        block_ = block;
        data_ = static_cast<T*>(start);
        size_ = count;
    }

private:
    void* block_ = nullptr;  // what the allocator returned
    T* data_ = nullptr;
    size_t size_ = 0;
};

class StateVector : public ZeroedArray<amplitude> {
public:
    StateVector() = default;
    // 2^qubit_count amplitudes, all zero. Call ensure_state_fits first.
    explicit StateVector(unsigned qubit_count) : ZeroedArray(size_t{1} << qubit_count) {}
    // `count` amplitudes, all zero.
    static StateVector of_size(size_t count) { return StateVector(count, 0); }

private:
    StateVector(size_t count, int) : ZeroedArray(count) {}
};

// The probability of each basis state.
using ProbabilityVector = ZeroedArray<double>;

}  // namespace tessel
