#pragma once

// The loop every gate kernel runs: it visits the amplitude pairs (x, y) that
// differ only in the target bit, restricted to the indices whose fixed bits
// (controls, and the measured qubits a condition reads) hold given values.
// The pairs are split into contiguous runs below the lowest special bit, so a
// gate on a high qubit streams through memory; above a size threshold the runs
// are shared among the OpenMP threads. Include it only from sources compiled
// with OpenMP, or the loop runs on one thread.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessel {

// Below this many pairs a kernel stays on the calling thread.
inline constexpr uint64_t parallel_pair_threshold = uint64_t{1} << 14;
static_assert(parallel_pair_threshold == uint64_t{1} << 14, "the test in for_each_pair assumes 2^14");

// Maps a dense counter onto the indices whose special bits are 0, by
// inserting a zero bit at each special position (ascending).
class ZeroBitInserter {
public:
    explicit ZeroBitInserter(const std::vector<unsigned>& ascending_positions) {
        for (unsigned p : ascending_positions) low_bits_[count_++] = (uint64_t{1} << p) - 1;
    }

    uint64_t operator()(uint64_t i) const {
        for (unsigned k = 0; k < count_; ++k) i = ((i & ~low_bits_[k]) << 1) | (i & low_bits_[k]);
        return i;
    }

private:
    std::array<uint64_t, 64> low_bits_{};
    unsigned count_ = 0;
};

// Which pairs a kernel visits.
struct PairSpace {
    unsigned qubit_count = 0;     // n: the state has 2^n amplitudes
    unsigned target = 0;          // bit position of the target
    std::vector<unsigned> fixed;  // bit positions of controls and condition qubits
    uint64_t ones = 0;            // bits set in every visited index (the controls)
    // Values of the condition qubits' bits, one index mask per selected
    // assignment; a pair is visited once for each.
    const uint64_t* patterns = nullptr;
    size_t pattern_count = 0;
};

// Calls op(x, y) on every selected pair; x and y point at {re, im}. The
// pairs are disjoint, so the order of visits cannot change any result.
template <class Op>
void for_each_pair(double* amplitudes, const PairSpace& space, const Op& op) {
    std::vector<unsigned> special = space.fixed;
    special.push_back(space.target);
    std::sort(special.begin(), special.end());

    const unsigned low = special.front();
    const unsigned free_bits = space.qubit_count - static_cast<unsigned>(special.size());
    const uint64_t run = uint64_t{1} << low;
    const uint64_t runs = uint64_t{1} << (free_bits - low);
    const uint64_t y_offset = uint64_t{2} << space.target;  // in doubles
    const ZeroBitInserter insert(special);

    const uint64_t ones = space.ones;
    const uint64_t* patterns = space.patterns;
    const size_t pattern_count = space.pattern_count;
    const bool parallel = free_bits >= 14 || pattern_count >= (parallel_pair_threshold >> free_bits);

#pragma omp parallel for collapse(2) schedule(static) if (parallel)
    for (size_t p = 0; p < pattern_count; ++p) {
        for (uint64_t r = 0; r < runs; ++r) {
            double* x = amplitudes + 2 * (insert(r << low) | ones | patterns[p]);
            double* y = x + y_offset;
            for (uint64_t l = 0; l < run; ++l) op(x + 2 * l, y + 2 * l);
        }
    }
}

}  // namespace tessel
