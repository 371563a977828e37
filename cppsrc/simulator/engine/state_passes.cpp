#include "simulator/engine/state_passes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "simulator/kernels/gate_application.h"
#include "simulator/state/parallel_shares.h"

namespace tessel {

namespace {

// Whether the 16 parts of eight amplitudes are all zero or minus zero: no
// bit but the sign is set.
bool all_zero(const double* parts) {
    uint64_t words[16];
    std::memcpy(words, parts, sizeof words);
    uint64_t bits = 0;
    for (uint64_t word : words) bits |= word << 1;
    return bits == 0;
}

}  // namespace

double squared_norm(const amplitude* state, size_t size, double sum) {
    const double* a = reinterpret_cast<const double*>(state);
    constexpr size_t group = 8;
    size_t first = 0;
    for (; first + group <= size; first += group) {
        if (all_zero(a + 2 * first)) continue;
        for (size_t j = first; j < first + group; ++j) sum += a[2 * j] * a[2 * j] + a[2 * j + 1] * a[2 * j + 1];
    }
    for (size_t j = first; j < size; ++j) sum += a[2 * j] * a[2 * j] + a[2 * j + 1] * a[2 * j + 1];
    return sum;
}

void divide_amplitudes(amplitude* state, size_t size, double norm) {
    if (norm == 1.0) return;
    double* a = reinterpret_cast<double*>(state);
    constexpr uint64_t parallel_threshold = uint64_t{1} << 16;  // doubles
    for_each_share(2 * size, parallel_threshold, [a, norm](uint64_t begin, uint64_t end) {
        for (uint64_t j = begin; j < end; ++j) a[j] = a[j] / norm;
    });
}

// The first touch goes the way the gates' pairs are shared, so that the
// shallow circuit's outcome pass does not map every page on one thread.
void touch_in_parallel(StateVector& state) {
    constexpr uint64_t page_amplitudes = 4096 / sizeof(amplitude);
    amplitude* a = state.data();
    for_each_share(state.size(), parallel_pair_threshold, [a](uint64_t begin, uint64_t end) {
        for (uint64_t j = begin; j < end; j += page_amplitudes) a[j] = amplitude(0.0, 0.0);
    });
}

ProbabilityVector probabilities_of(const StateVector& state) {
    ProbabilityVector p = ProbabilityVector::of_size(state.size());
    const double* a = reinterpret_cast<const double*>(state.data());
    double* out = p.data();
    for_each_share(state.size(), uint64_t{1} << 15, [a, out](uint64_t begin, uint64_t end) {
        for (uint64_t j = begin; j < end; ++j) out[j] = a[2 * j] * a[2 * j] + a[2 * j + 1] * a[2 * j + 1];
    });
    return p;
}

}  // namespace tessel
