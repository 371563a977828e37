/*
 * Sums squared magnitudes on one thread and divides amplitudes across several; the caller takes
 * the square root in between.
 */
#include "simulator/state_norm.h"

#include <algorithm>
#include <cstdint>

#include "simulator/parallel_shares.h"

namespace tessel {

double squared_norm(const amplitude* state, size_t size) {
    const double* a = reinterpret_cast<const double*>(state);
    constexpr size_t group = 8;
    double sum = 0.0;
    for (size_t first = 0; first < size; first += group) {
        // The last group may be short: 10 amplitudes give groups of 8 and 2.
        const size_t last = std::min(size, first + group);
        bool all_zero = true;
        // Negative zero counts as zero; NaN does not, so it still reaches the sum.
        for (size_t j = 2 * first; j < 2 * last; ++j) all_zero &= a[j] == 0.0;
        if (all_zero) continue;
        for (size_t j = first; j < last; ++j) sum += a[2 * j] * a[2 * j] + a[2 * j + 1] * a[2 * j + 1];
    }
    return sum;
}

void divide_amplitudes(amplitude* state, size_t size, double norm) {
    if (norm == 1.0) return;
    double* a = reinterpret_cast<double*>(state);
    constexpr uint64_t parallel_threshold = uint64_t{1} << 16;  // doubles
    // Shares count doubles, each divided independently, so where they split does not matter.
    for_each_share(2 * size, parallel_threshold, [a, norm](uint64_t begin, uint64_t end) {
        for (uint64_t j = begin; j < end; ++j) a[j] = a[j] / norm;
    });
}

}  // namespace tessel
