#pragma once

// The storage of a state vector. It is a std::vector, so that the final state
// can be handed on without a copy, but its amplitudes start one cache line
// past a page boundary, whatever the allocator returns. Large blocks from
// malloc begin 16 bytes past one, which would split every 64-byte access of
// the gate kernels in two; and a start on the boundary itself, or 1 KiB past
// it, makes gates whose pairs lie 2 to 64 KiB apart about 20 percent slower
// than a start 64 to 512 bytes past it. Linux is also asked for transparent
// huge pages, which make gates whose pairs lie a few KiB apart 10 to 20
// percent faster.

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
    explicit StateVector(unsigned qubit_count);

    // Moves only: a copy of a large state should be written out on purpose.
    StateVector(StateVector&& other) noexcept { *this = std::move(other); }
    StateVector& operator=(StateVector&& other) noexcept {
        storage_ = std::move(other.storage_);
        offset_ = std::exchange(other.offset_, 0);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    amplitude* data() { return storage_.data() + offset_; }
    const amplitude* data() const { return storage_.data() + offset_; }
    size_t size() const { return size_; }

    // The amplitudes as a plain vector of size() elements; leaves this empty.
    std::vector<amplitude> release();

private:
    std::vector<amplitude> storage_;
    size_t offset_ = 0;  // amplitudes before data()
    size_t size_ = 0;
};

}  // namespace tessel
