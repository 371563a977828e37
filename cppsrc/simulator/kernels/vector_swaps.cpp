#include "simulator/kernels/vector_swaps.h"

#include "simulator/kernels/index_bits.h"
#include "simulator/kernels/kernel_builds.h"

// The lane helpers are inlined into each build; no vector crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tessel {

using namespace index_bits;

bool VectorSwapRun::can_take(const VectorSwap& swap) const {
    if (count_ == capacity || (swap.target & (targets_ | fixed_)) != 0 || (swap.fixed & targets_) != 0) return false;
    return count(targets_ | fixed_ | swap.target | swap.fixed) <= vector_swap_bits;
}

void VectorSwapRun::take(const VectorSwap& swap) {
    swaps_[count_++] = swap;
    targets_ |= swap.target;
    fixed_ |= swap.fixed;
}

namespace {

constexpr size_t vector_bytes = sizeof(amplitude) << vector_lane_bits;

// Trades the vectors at each listed pair of offsets in every group of
// `vectors` whose vector number lies within `groups` (the bits outside
// `covered`, the run's); each 64-byte vector moves in as many V as it holds.
struct SwapInGroups {
    template <class V>
    [[gnu::always_inline]] static void run(unsigned char* vectors, uint64_t groups, uint64_t covered,
                                           const uint32_t* lower, const uint32_t* upper, size_t pairs) {
        const auto trade = [](unsigned char* a, unsigned char* b) __attribute__((always_inline)) {
            for (size_t d = 0; d < vector_bytes / sizeof(double); d += gate_ops::doubles_in<V>) {
                double* x = reinterpret_cast<double*>(a) + d;
                double* y = reinterpret_cast<double*>(b) + d;
                const V held = gate_ops::load<V>(x);
                gate_ops::store(x, gate_ops::load<V>(y));
                gate_ops::store(y, held);
            }
        };
        const uint64_t below = groups & (bit(63 - static_cast<unsigned>(__builtin_clzll(covered))) - 1);
        const uint64_t above = groups & ~below;
        if (below == 0) {
            // The run holds the lowest vector bits: each group is a stretch of
            // memory of its own, taken in turn. Its pairs jump about within it,
            // which the hardware does not fetch ahead, so the next group's
            // vectors are fetched by hand while this group's are traded.
            uint64_t group = 0;
            do {
                unsigned char* first = vectors + group * vector_bytes;
                group = next_within(group, above);
                unsigned char* next = vectors + group * vector_bytes;
                for (size_t p = 0; p < pairs; ++p) {
                    __builtin_prefetch(next + lower[p] * vector_bytes, 1);
                    __builtin_prefetch(next + upper[p] * vector_bytes, 1);
                    trade(first + lower[p] * vector_bytes, first + upper[p] * vector_bytes);
                }
            } while (group != 0);
            return;
        }
        // Group bits below the run's highest: the stretches of memory that the
        // bits above it pick are taken in turn, and within each, pair by pair,
        // so that each walk goes through memory in two even strides. The lowest
        // of the bits below that lie side by side count up in a plain loop.
        const unsigned low = static_cast<unsigned>(__builtin_ctzll(below));
        const unsigned width = static_cast<unsigned>(__builtin_ctzll(~(below >> low)));
        const uint64_t run = bit(width), stride = vector_bytes << low;
        const uint64_t rest = below & ~((run - 1) << low);
        uint64_t stretch = 0;
        do {
            for (size_t p = 0; p < pairs; ++p) {
                uint64_t high = 0;
                do {
                    unsigned char* a = vectors + (stretch + high + lower[p]) * vector_bytes;
                    unsigned char* b = vectors + (stretch + high + upper[p]) * vector_bytes;
                    for (uint64_t r = 0; r < run; ++r, a += stride, b += stride) trade(a, b);
                    high = next_within(high, rest);
                } while (high != 0);
            }
            stretch = next_within(stretch, above);
        } while (stretch != 0);
    }
};

}  // namespace

void VectorSwapRun::apply(amplitude* state, unsigned qubit_count) const {
    if (count_ == 0) return;
    // The gates commute (no target is another's fixed bit), and each is its
    // own inverse, so their product pairs vectors off: v goes to v ^ flip(v),
    // and that vector back to v. Within a group of vectors sharing every bit
    // outside the run's, the pairs are the same for every group; they are
    // listed once, each from its lower vector, as offsets in vectors.
    const uint64_t covered = targets_ | fixed_;
    constexpr size_t group_limit = size_t{1} << vector_swap_bits;
    uint32_t lower[group_limit / 2], upper[group_limit / 2];
    size_t pairs = 0;
    uint64_t v = 0;
    do {
        uint64_t flip = 0;
        for (size_t s = 0; s < count_; ++s) {
            if ((v & swaps_[s].fixed) == swaps_[s].pattern) flip |= swaps_[s].target;
        }
        if (flip != 0 && v < (v ^ flip)) {
            lower[pairs] = static_cast<uint32_t>(v);
            upper[pairs] = static_cast<uint32_t>(v ^ flip);
            ++pairs;
        }
        v = next_within(v, covered);
    } while (v != 0);
    const uint64_t others = (bit(qubit_count - vector_lane_bits) - 1) & ~covered;
    gate_ops::in_build<SwapInGroups>(reinterpret_cast<unsigned char*>(state), others, covered,
                                     static_cast<const uint32_t*>(lower), static_cast<const uint32_t*>(upper), pairs);
}

}  // namespace tessel
