#pragma once

// The storage of a state vector: zeroed amplitudes that start one cache line
// past a page boundary, whatever the allocator returns. Large blocks from
// malloc begin 16 bytes past one, which would split every 64-byte access of
// the gate kernels in two; and a start on the boundary itself, or 1 KiB past
// it, makes gates whose pairs lie 2 to 64 KiB apart about 20 percent slower
// than a start 64 to 512 bytes past it. Linux is also asked for transparent
// huge pages, which make gates whose pairs lie a few KiB apart 10 to 20
// percent faster.
//
// The memory comes zeroed from calloc, which for a large block maps fresh
// pages and writes nothing: the kernel zeroes each page when it is first
// touched, in whichever thread first walks it, and pages that are only read
// are never allocated at all.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "simulator/amplitude.h"

namespace tessel {

class StateVector {
public:
    StateVector() = default;
    // 2^qubit_count amplitudes, all zero. Call ensure_circuit_fits first.
    explicit StateVector(unsigned qubit_count) : StateVector(size_t{1} << qubit_count, 0) {}
    // `count` amplitudes, all zero.
    static StateVector of_size(size_t count) { return StateVector(count, 0); }
    ~StateVector();

    // Moves only: a copy of a large state should be written out on purpose.
    StateVector(StateVector&& other) noexcept { *this = std::move(other); }
    StateVector& operator=(StateVector&& other) noexcept {
        std::swap(storage_, other.storage_);
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }

    amplitude* data() { return data_; }
    const amplitude* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // The amplitudes copied into a plain vector.
    std::vector<amplitude> to_vector() const { return std::vector<amplitude>(data_, data_ + size_); }

private:
    StateVector(size_t count, int);

    void* storage_ = nullptr;  // what calloc returned
    amplitude* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace tessel
