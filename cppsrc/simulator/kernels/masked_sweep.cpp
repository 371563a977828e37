#include "simulator/kernels/masked_sweep.h"

#include <type_traits>

#include "simulator/kernels/gate_op_of.h"
#include "simulator/kernels/index_bits.h"
#include "simulator/kernels/kernel_builds.h"

// The lane helpers are inlined into the sweep; no vector crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tessel {

namespace {

using namespace gate_ops;
using index_bits::bit;
using index_bits::next_within;

constexpr unsigned lane_bits = vector_lane_bits;
constexpr uint64_t line_doubles = uint64_t{2} << lane_bits;  // a vector of the sweeps: four amplitudes

#define TESSEL_BODY __attribute__((always_inline))

// The lanes of a V that hold amplitudes whose bits are set in `amplitudes`
// (bit a for the V's amplitude a, which lanes 2a and 2a + 1 hold). Masks
// cross calls as these bits: a vector argument would change the ABI between
// the builds.
template <class V>
[[gnu::always_inline]] inline index_of<V> lanes_of(unsigned amplitudes) {
    index_of<V> mask;
    for (unsigned lane = 0; lane < doubles_in<V>; ++lane) mask[lane] = (amplitudes >> (lane / 2)) & 1 ? -1 : 0;
    return mask;
}

// The amplitudes of a vector (as lanes_of takes them) whose bits differ from
// `pattern` at any of the `positions` (bits 0 and 1 of an index).
unsigned amplitudes_where(uint64_t pattern, uint64_t positions) {
    unsigned amplitudes = 0;
    for (uint64_t a = 0; a < bit(lane_bits); ++a) amplitudes |= ((a ^ pattern) & positions) != 0 ? 1u << a : 0;
    return amplitudes;
}

// The lanes of each V of a vector that hold amplitudes of `kept`, by the V's
// offset in doubles.
template <class V>
struct KeptLanes {
    static constexpr uint64_t step = doubles_in<V>;
    index_of<V> lanes[line_doubles / step];
    bool any;
    [[gnu::always_inline]] explicit KeptLanes(unsigned kept) : any(kept != 0) {
        for (uint64_t d = 0; d < line_doubles; d += step) lanes[d / step] = lanes_of<V>(kept >> (d / 2));
    }
    [[gnu::always_inline]] const index_of<V>& at(uint64_t offset) const { return lanes[offset / step]; }
};

// The op on the pairs of the x amplitudes in the V at x and the y amplitudes
// in the V at y; lanes set in keep_x and keep_y come out as they went in.
template <class V, class Op>
[[gnu::always_inline]] inline void pair_of_vectors(const Op& op, double* x, double* y, bool masked,
                                                   const index_of<V>& keep_x, const index_of<V>& keep_y) {
    V a{}, b = load<V>(y);
    if constexpr (Op::changes_x) a = load<V>(x);
    const V a0 = a, b0 = b;
    op.math(a, b);
    if (masked) {
        a = keep_x ? a0 : a;
        b = keep_y ? b0 : b;
    }
    if constexpr (Op::changes_x) store(x, a);
    store(y, b);
}

// Calls visit(p) with p at vector base | v of `state`, for every v within
// `free`. The lowest free bits that lie side by side count up in a plain
// loop, which keeps the stepping from one v to the next off the critical
// path; the other free bits step from stretch to stretch.
template <class Visit>
[[gnu::always_inline]] inline void for_each_vector(uint64_t base, uint64_t free, const Visit& visit, double* state) {
    const unsigned low = free == 0 ? 0 : static_cast<unsigned>(__builtin_ctzll(free));
    const unsigned width = free == 0 ? 0 : static_cast<unsigned>(__builtin_ctzll(~(free >> low)));
    const uint64_t count = bit(width), stride = line_doubles << low;
    const uint64_t rest = free & ~((count - 1) << low);
    uint64_t high = 0;
    do {
        double* p = state + line_doubles * (base | high);
        for (uint64_t r = 0; r < count; ++r) visit(p + r * stride);
        high = next_within(high, rest);
    } while (high != 0);
}

// The x vectors at base | v for every v within `free` (vector numbers), each
// with its y vector `y_offset` doubles on, each in as many V as it holds.
// Lanes where `keep` is set come out as they went in. The op is taken by
// value, as the runs of wide_kernels take it.
struct SweepVectorPairs {
    template <class V, class Op>
    [[gnu::always_inline]] static void run(const Op op, double* state, uint64_t base, uint64_t free,
                                           uint64_t y_offset, unsigned kept) {
        const KeptLanes<V> keep(kept);
        for_each_vector(base, free, [&](double* line) TESSEL_BODY {
            for (uint64_t d = 0; d < line_doubles; d += doubles_in<V>) {
                pair_of_vectors<V>(op, line + d, line + d + y_offset, keep.any, keep.at(d), keep.at(d));
            }
        }, state);
    }
};

// Eight lanes with a target within the vector (position Target): each vector
// holds two pairs. Two vectors at a time (the second `partner` doubles on)
// are dealt into one vector of their four pairs' x amplitudes and one of their
// y amplitudes, the math runs once on those, and the results are dealt back.
// Lanes where `keep` is set come out as they went in.
template <unsigned Target, class Op>
[[gnu::always_inline]] inline void sweep_vector_twos(const Op& op, double* state, uint64_t base, uint64_t free,
                                                     uint64_t partner, unsigned kept) {
    const index8 keep = lanes_of<lanes8>(kept);
    // Lanes 0-7 of a shuffle of two vectors are the first's, 8-15 the second's.
    constexpr index8 x_of = Target == 0 ? index8{0, 1, 4, 5, 8, 9, 12, 13} : index8{0, 1, 2, 3, 8, 9, 10, 11};
    constexpr index8 y_of = Target == 0 ? index8{2, 3, 6, 7, 10, 11, 14, 15} : index8{4, 5, 6, 7, 12, 13, 14, 15};
    // From x (lanes 0-7) and y (8-15) back to the first vector and the second.
    constexpr index8 first_of = Target == 0 ? index8{0, 1, 8, 9, 2, 3, 10, 11} : index8{0, 1, 2, 3, 8, 9, 10, 11};
    constexpr index8 second_of = Target == 0 ? index8{4, 5, 12, 13, 6, 7, 14, 15} : index8{4, 5, 6, 7, 12, 13, 14, 15};
    for_each_vector(base, free, [&](double* p) TESSEL_BODY {
        const lanes8 in0 = load<lanes8>(p), in1 = load<lanes8>(p + partner);
        lanes8 a{}, b = __builtin_shuffle(in0, in1, y_of);
        if constexpr (Op::changes_x) a = __builtin_shuffle(in0, in1, x_of);
        op.math(a, b);
        if constexpr (!Op::changes_x) a = __builtin_shuffle(in0, in1, x_of);
        const lanes8 out0 = __builtin_shuffle(a, b, first_of), out1 = __builtin_shuffle(a, b, second_of);
        store(p, keep ? in0 : out0);
        store(p + partner, keep ? in1 : out1);
    }, state);
}

// Eight lanes one vector at a time, where the walk has a single vector, and
// for a swap: every lane is given its pair's x amplitude in `a` and its y
// amplitude in `b`, the math runs on both copies of each pair alike, and each
// lane takes back its own half.
template <unsigned Target, class Op>
[[gnu::always_inline]] inline void sweep_vectors_in_eight_lanes(const Op& op, double* state, uint64_t base,
                                                                uint64_t free, unsigned kept) {
    // A swap is one shuffle of each vector alone, cheaper than dealing two.
    if (free != 0 && !std::is_same_v<Op, Swap>) {
        // The lowest free bit pairs the vectors off.
        const uint64_t lowest = free & (~free + 1);
        return sweep_vector_twos<Target>(op, state, base, free & ~lowest, line_doubles * lowest, kept);
    }
    const index8 keep = lanes_of<lanes8>(kept), y_lanes = lanes_of<lanes8>(Target == 0 ? 0b1010 : 0b1100);
    // Lane l's partner, the same part of the amplitude whose target bit differs.
    constexpr index8 partner = Target == 0 ? index8{2, 3, 0, 1, 6, 7, 4, 5} : index8{4, 5, 6, 7, 0, 1, 2, 3};
    for_each_vector(base, free, [&](double* p) TESSEL_BODY {
        const lanes8 in = load<lanes8>(p);
        lanes8 out;
        if constexpr (Op::changes_x) {
            const lanes8 other = __builtin_shuffle(in, partner);
            lanes8 a = y_lanes ? other : in, b = y_lanes ? in : other;
            op.math(a, b);
            out = y_lanes ? b : a;
        } else {
            lanes8 a{}, b = in;
            op.math(a, b);
            out = y_lanes ? b : in;
        }
        store(p, keep ? in : out);
    }, state);
}

// A target within the vector (position Target), in V narrower than a vector.
// Where a V holds no more amplitudes than lie between a pair's x and y, the
// x amplitudes fill whole V and so do the y; else (four lanes, target 0) the
// two V of a vector are dealt into one of x amplitudes and one of y.
template <unsigned Target, class V, class Op>
[[gnu::always_inline]] inline void sweep_vectors_in_narrow_lanes(const Op& op, double* state, uint64_t base,
                                                                 uint64_t free, unsigned kept) {
    constexpr uint64_t step = doubles_in<V>, half = uint64_t{2} << Target;  // doubles from x to y
    if constexpr (step <= half) {
        const KeptLanes<V> keep(kept);
        for_each_vector(base, free, [&](double* line) TESSEL_BODY {
            for (uint64_t d = 0; d < line_doubles; d += step) {
                if ((d & half) != 0) continue;
                pair_of_vectors<V>(op, line + d, line + d + half, keep.any, keep.at(d), keep.at(d + half));
            }
        }, state);
    } else {
        static_assert(std::is_same_v<V, lanes4> && Target == 0);
        const KeptLanes<lanes4> keep(kept);
        const index4 keep0 = keep.at(0), keep1 = keep.at(4);
        for_each_vector(base, free, [&](double* p) TESSEL_BODY {
            const lanes4 in0 = load<lanes4>(p), in1 = load<lanes4>(p + 4);
            lanes4 a{}, b = __builtin_shuffle(in0, in1, index4{2, 3, 6, 7});
            if constexpr (Op::changes_x) a = __builtin_shuffle(in0, in1, index4{0, 1, 4, 5});
            op.math(a, b);
            if constexpr (!Op::changes_x) a = __builtin_shuffle(in0, in1, index4{0, 1, 4, 5});
            store(p, keep0 ? in0 : __builtin_shuffle(a, b, index4{0, 1, 4, 5}));
            store(p + 4, keep1 ? in1 : __builtin_shuffle(a, b, index4{2, 3, 6, 7}));
        }, state);
    }
}

template <unsigned Target>
struct SweepVectors {
    template <class V, class Op>
    [[gnu::always_inline]] static void run(const Op op, double* state, uint64_t base, uint64_t free, unsigned kept) {
        if constexpr (std::is_same_v<V, lanes8>) {
            sweep_vectors_in_eight_lanes<Target>(op, state, base, free, kept);
        } else {
            sweep_vectors_in_narrow_lanes<Target, V>(op, state, base, free, kept);
        }
    }
};

// Each vector at base | v, v within `free`, as the x amplitudes of a
// diagonal gate's pairs (Upper false) or as their y amplitudes: the other half
// of each pair lies in another chunk, and a diagonal gate's arithmetic on one
// half never reads the other.
template <bool Upper>
struct SweepHalves {
    template <class V, class Op>
    [[gnu::always_inline]] static void run(const Op op, double* state, uint64_t base, uint64_t free, unsigned kept) {
        const KeptLanes<V> keep(kept);
        for_each_vector(base, free, [&](double* line) TESSEL_BODY {
            for (uint64_t d = 0; d < line_doubles; d += doubles_in<V>) {
                const V in = load<V>(line + d);
                V x{}, y{};
                (Upper ? y : x) = in;
                op.math(x, y);
                V out = Upper ? y : x;
                if (keep.any) out = keep.at(d) ? in : out;
                store(line + d, out);
            }
        }, state);
    }
};

// The same one amplitude at a time, for spaces smaller than a vector.
template <class Op>
void each_half(const Op& op, amplitude* state, const PairSpace& space, uint64_t fixed, bool upper) {
    const uint64_t free = (bit(space.qubit_count) - 1) & ~fixed;
    for (size_t p = 0; p < space.pattern_count; ++p) {
        const uint64_t pattern = space.patterns[p] | space.ones;
        uint64_t i = 0;
        do {
            double other[2] = {0.0, 0.0};
            double* amplitude_at = reinterpret_cast<double*>(state + (pattern | i));
            if (upper) {
                op(other, amplitude_at);
            } else {
                op(amplitude_at, other);
            }
            i = next_within(i, free);
        } while (i != 0);
    }
}

// The fixed positions of a space: all of them, those within a vector, and
// those that pick vectors.
struct FixedBits {
    uint64_t all = 0, in_lanes = 0, in_vectors = 0;
    explicit FixedBits(const PairSpace& space) {
        for (unsigned position : space.fixed) {
            all |= bit(position);
            (position < lane_bits ? in_lanes : in_vectors) |= bit(position);
        }
    }
};

// Calls sweep(base, kept) for each pattern of the space: the vector bits the
// pattern fixes, and the amplitudes of each vector it leaves as they are.
template <class Sweep>
void for_each_pattern(const PairSpace& space, const FixedBits& fixed, const Sweep& sweep) {
    for (size_t p = 0; p < space.pattern_count; ++p) {
        const uint64_t pattern = space.patterns[p] | space.ones;
        sweep((pattern & fixed.in_vectors) >> lane_bits, amplitudes_where(pattern, fixed.in_lanes));
    }
}

}  // namespace

bool joins_masked_sweep(const GateArithmetic& gate, const PairSpace& space) {
    if (space.qubit_count <= lane_bits) return false;
    bool has_op = false;
    with_op(gate, [&](const auto&) { has_op = true; });
    return has_op;
}

void apply_masked_sweep(amplitude* state, const GateArithmetic& gate, const PairSpace& space) {
    const FixedBits fixed(space);
    const unsigned target = space.target;
    const uint64_t vectors = bit(space.qubit_count - lane_bits) - 1;
    const uint64_t target_vector_bit = target < lane_bits ? 0 : bit(target - lane_bits);
    const uint64_t free = vectors & ~((fixed.in_vectors >> lane_bits) | target_vector_bit);
    double* doubles = reinterpret_cast<double*>(state);
    with_op(gate, [&](const auto& op) {
        for_each_pattern(space, fixed, [&](uint64_t base, unsigned kept) {
            if (target >= lane_bits) {
                in_build<SweepVectorPairs>(for_cache(op), doubles, base, free, uint64_t{2} << target, kept);
            } else if (target == 0) {
                in_build<SweepVectors<0>>(for_cache(op), doubles, base, free, kept);
            } else {
                in_build<SweepVectors<1>>(for_cache(op), doubles, base, free, kept);
            }
        });
    });
}

void apply_diagonal_half(amplitude* state, const GateArithmetic& gate, const PairSpace& space, bool upper) {
    const FixedBits fixed(space);
    const bool wide = space.qubit_count > lane_bits;
    with_op(gate, [&](const auto& op) {
        if (!wide) return each_half(op, state, space, fixed.all, upper);
        const uint64_t free = (bit(space.qubit_count - lane_bits) - 1) & ~(fixed.in_vectors >> lane_bits);
        double* doubles = reinterpret_cast<double*>(state);
        for_each_pattern(space, fixed, [&](uint64_t base, unsigned kept) {
            if (upper) {
                in_build<SweepHalves<true>>(op, doubles, base, free, kept);
            } else {
                in_build<SweepHalves<false>>(op, doubles, base, free, kept);
            }
        });
    });
}

}  // namespace tessel
