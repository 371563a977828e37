#pragma once

// The arithmetic of each gate on amplitude pairs. x is the amplitude whose
// target bit is 0, y the one whose target bit is 1.
//
// The formulas are fixed: results must agree bit for bit with the reference
// figures, so products come out as (ac - bd) + i(ad + bc) and the constants
// are the rounded ones the figures were made with. Amplitudes are handled as
// vectors of lanes {re, im, re, im, ...}: `a` holds x amplitudes, `b` the
// matching y amplitudes, and each op's math(a, b) gives every lane exactly
// the scalar operations of its formula, signed zeros included (multiplying by
// 1 or -1, p + (-q) for p - q, and moving lanes are exact). A pair is two
// lanes; runs of pairs go through as many lanes at a time as the vectors of
// the processor's build hold (wide_kernels.h).

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <immintrin.h>

#include "simulator/kernels/prefetch.h"

namespace tessel::gate_ops {

// H divides by this, not by sqrt(2) at full precision.
inline constexpr double sqrt2_divisor = 1.4142135624;
// 1 / 1.4142135624, the factor of T and Td.
inline constexpr double t_factor = 0.707106781173095;
// Angles in degrees become radians with pi to ten decimals.
inline constexpr double pi_rounded = 3.1415926532;

inline double radians(double degrees) { return (degrees * pi_rounded) / 180; }

typedef double lanes2 __attribute__((vector_size(16)));
typedef double lanes4 __attribute__((vector_size(32)));
typedef double lanes8 __attribute__((vector_size(64)));
typedef long long index2 __attribute__((vector_size(16)));
typedef long long index4 __attribute__((vector_size(32)));
typedef long long index8 __attribute__((vector_size(64)));

// Amplitude pairs per vector of lanes: each pair is an x lane pair and a y one.
template <class V>
inline constexpr uint64_t pairs_in = sizeof(V) / (2 * sizeof(double));

// The lane helpers are always inlined: they never pass a vector across a
// call, so the vector ABI of the instruction set does not matter. They take
// vectors by reference all the same, since GCC's note on the ABI of 64-byte
// parameters ignores this pragma.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

#define TESSEL_LANES [[gnu::always_inline]] inline

template <class V>
TESSEL_LANES V load(const double* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V>
TESSEL_LANES void store(double* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}
// d in every lane, -0.0 included (V{} + d would turn it into +0.0). A shuffle
// rather than a list of lanes, for the same reason as in Factor below.
template <class V>
TESSEL_LANES V splat(double d);
template <>
TESSEL_LANES lanes2 splat<lanes2>(double d) {
    return __builtin_shuffle(lanes2{d}, index2{0, 0});
}
template <>
TESSEL_LANES lanes4 splat<lanes4>(double d) {
    return __builtin_shuffle(lanes4{d}, index4{0, 0, 0, 0});
}
template <>
TESSEL_LANES lanes8 splat<lanes8>(double d) {
    return __builtin_shuffle(lanes8{d}, index8{0, 0, 0, 0, 0, 0, 0, 0});
}
// Each amplitude as {im, re}.
TESSEL_LANES lanes2 swapped(const lanes2& v) { return __builtin_shuffle(v, index2{1, 0}); }
TESSEL_LANES lanes4 swapped(const lanes4& v) { return __builtin_shuffle(v, index4{1, 0, 3, 2}); }
TESSEL_LANES lanes8 swapped(const lanes8& v) { return __builtin_shuffle(v, index8{1, 0, 3, 2, 5, 4, 7, 6}); }
// Each amplitude as {re, re}, and as {im, im}.
TESSEL_LANES lanes2 real_parts(const lanes2& v) { return __builtin_shuffle(v, index2{0, 0}); }
TESSEL_LANES lanes4 real_parts(const lanes4& v) { return __builtin_shuffle(v, index4{0, 0, 2, 2}); }
TESSEL_LANES lanes8 real_parts(const lanes8& v) { return __builtin_shuffle(v, index8{0, 0, 2, 2, 4, 4, 6, 6}); }
TESSEL_LANES lanes2 imag_parts(const lanes2& v) { return __builtin_shuffle(v, index2{1, 1}); }
TESSEL_LANES lanes4 imag_parts(const lanes4& v) { return __builtin_shuffle(v, index4{1, 1, 3, 3}); }
TESSEL_LANES lanes8 imag_parts(const lanes8& v) { return __builtin_shuffle(v, index8{1, 1, 3, 3, 5, 5, 7, 7}); }
// Real parts from re, imaginary parts from im.
TESSEL_LANES lanes2 merged(const lanes2& re, const lanes2& im) { return __builtin_shuffle(re, im, index2{0, 3}); }
TESSEL_LANES lanes4 merged(const lanes4& re, const lanes4& im) { return __builtin_shuffle(re, im, index4{0, 5, 2, 7}); }
TESSEL_LANES lanes8 merged(const lanes8& re, const lanes8& im) {
    return __builtin_shuffle(re, im, index8{0, 9, 2, 11, 4, 13, 6, 15});
}
// {re, im} repeated over the amplitudes, for constants.
template <class V>
TESSEL_LANES V alternate(double re, double im);
template <>
TESSEL_LANES lanes2 alternate<lanes2>(double re, double im) {
    return lanes2{re, im};
}
template <>
TESSEL_LANES lanes4 alternate<lanes4>(double re, double im) {
    return lanes4{re, im, re, im};
}
template <>
TESSEL_LANES lanes8 alternate<lanes8>(double re, double im) {
    return lanes8{re, im, re, im, re, im, re, im};
}

// x / 1.4142135624 in eight lanes (the AVX-512 build), with the division's
// bits, from the reciprocal: q = x r with r = RN(1 / d), then q + (x - q d) r,
// the residual exact in one FMA and the sum rounded once. With r correctly
// rounded and q within an ulp of x / d, that sum rounds to the correctly
// rounded quotient (Markstein's theorem). It keeps the FMA units busy while
// the divider, which is not pipelined, works on another quotient. Where the
// theorem's conditions could fail (a residual that underflows, an overflow,
// an infinity or a NaN), or for a zero, whose sign the correction would lose,
// the vector is divided. (Not always inlined: the helpers between it and the
// kernels carry no instruction set of their own; the compiler inlines it once
// they are inlined into the AVX-512 kernels; where it is called instead, the
// vectors pass by reference, whose ABI does not depend on the instruction
// set.)
__attribute__((target("avx512f"))) inline void divide_by_sqrt2_divisor(const lanes8& x, lanes8& quotient) {
    const __m512d v = reinterpret_cast<__m512d>(x);
    // Inputs from 2^-900 to 2^900 in magnitude take the reciprocal; zeros,
    // the rest and NaNs are divided. Magnitudes order as their bit patterns
    // do (NaNs above infinity), so one unsigned comparison tells.
    constexpr long long smallest = 123LL << 52, largest = 1923LL << 52;  // 2^-900 and 2^900
    const __m512i magnitude = _mm512_and_si512(_mm512_castpd_si512(v), _mm512_set1_epi64(0x7fffffffffffffffLL));
    const __mmask8 reciprocal = _mm512_cmp_epu64_mask(_mm512_sub_epi64(magnitude, _mm512_set1_epi64(smallest)),
                                                       _mm512_set1_epi64(largest - smallest), _MM_CMPINT_LE);
    const __m512d d = _mm512_set1_pd(sqrt2_divisor);
    if (__builtin_expect(reciprocal != 0xff, 0)) {
        quotient = reinterpret_cast<lanes8>(_mm512_div_pd(v, d));
        return;
    }
    const __m512d r = _mm512_set1_pd(1.0 / sqrt2_divisor);
    const __m512d q = _mm512_mul_pd(v, r);
    const __m512d residual = _mm512_fnmadd_pd(q, d, v);
    quotient = reinterpret_cast<lanes8>(_mm512_fmadd_pd(residual, r, q));
}

// A complex factor (p + iq).
struct Factor {
    double p, q;
    // (p + iq)(c + id) = (pc - qd) + i(pd + qc)
    template <class V>
    TESSEL_LANES V times(const V& v) const {
        // {-q, q, ...} from two broadcasts: GCC keeps those out of the loop,
        // while it rebuilds the vector lane by lane on every pass when the
        // lanes are listed.
        return splat<V>(p) * v + merged(splat<V>(-q), splat<V>(q)) * swapped(v);
    }
};

// Runs of pairs, pairs_in<V> at a time in vectors V: `count` pairs whose x
// amplitudes lie side by side from x and y amplitudes from y. Inlined into the
// kernels of wide_kernels.cpp, which build them for several instruction sets,
// each with its own vector width. Each takes the op by value: a local copy
// cannot alias the amplitudes, so its constants stay in registers across the
// stores.
template <class V, class Op>
TESSEL_LANES void contiguous_in_lanes(const Op op, double* x, double* y, uint64_t count) {
    constexpr uint64_t step = pairs_in<V>;
    uint64_t k = 0;
    for (; k + step <= count; k += step) {
        V b = load<V>(y + 2 * k);
        if constexpr (Op::changes_x) {
            V a = load<V>(x + 2 * k);
            op.math(a, b);
            store(x + 2 * k, a);
        } else {
            V a{};
            op.math(a, b);
        }
        store(y + 2 * k, b);
    }
    for (; k < count; ++k) op(x + 2 * k, y + 2 * k);
}

// Calls unit(p) for the `units` units of `size` doubles from p, with the units
// cut into four parts of equal length walked side by side (unit k of every
// part, then unit k + 1 ...), and any units left over after them. Pairs whose
// x and y share a stream (adjacent pairs, short runs) make a single stream,
// and a core does not reach the memory's bandwidth with one stream; each
// unit's lines are fetched 1 KiB ahead within its part.
// The parts are a few units shorter than a quarter, so that they do not lie a
// power of two apart (parts that meet the same low address bits at the same
// moment contend). The parts * skew units this leaves go last, and only where
// they are fewer than a quarter holds; shorter walks keep equal parts. See
// in_parts in docs/simulator.md.
template <class Unit>
TESSEL_LANES void in_parts(double* p, uint64_t units, uint64_t size, const Unit& unit) {
    constexpr uint64_t parts = 4;
    constexpr uint64_t ahead = 128;  // doubles
    constexpr uint64_t skew = 3;     // units
    const uint64_t quarter = units / parts;
    const uint64_t part = quarter > parts * skew ? quarter - skew : quarter;
    for (uint64_t k = 0; k < part; ++k) {
        for (uint64_t s = 0; s < parts; ++s) {
            double* u = p + (s * part + k) * size;
            prefetch_for_write(u, ahead, size);
            unit(u);
        }
    }
    for (uint64_t k = parts * part; k < units; ++k) unit(p + k * size);
}

// Calls unit(p) for the `units` units of `size` doubles from p: in parts
// while they stream from memory, one after another when they are already in
// the cache (the parts and their prefetches only cost time there).
template <bool Resident, class Unit>
TESSEL_LANES void for_each_unit(double* p, uint64_t units, uint64_t size, const Unit& unit) {
    if constexpr (Resident) {
        for (uint64_t k = 0; k < units; ++k) unit(p + k * size);
    } else {
        in_parts(p, units, size, unit);
    }
}

// Two layouts of four pairs in two lines p and q: the lanes of p and q that
// hold the x amplitudes and the y amplitudes, and the lanes of a and b that go
// back to each line.
struct RunsOfTwo {  // x0 x1 y0 y1 | x2 x3 y2 y3
    static constexpr index8 x{0, 1, 2, 3, 8, 9, 10, 11}, y{4, 5, 6, 7, 12, 13, 14, 15};
    static constexpr index8 first_line = x, second_line = y;
};
struct AdjacentPairs {  // x0 y0 x1 y1 | x2 y2 x3 y3
    static constexpr index8 x{0, 1, 4, 5, 8, 9, 12, 13}, y{2, 3, 6, 7, 10, 11, 14, 15};
    static constexpr index8 first_line{0, 1, 8, 9, 2, 3, 10, 11}, second_line{4, 5, 12, 13, 6, 7, 14, 15};
};

// Four pairs in the two lines from g, laid out as Layout says, in eight
// lanes. Every line holds x and y amplitudes, so an op that leaves x alone
// writes its x back unchanged: the same lines go to memory, and eight lanes
// beat a pair at a time.
template <class Layout, class Op>
TESSEL_LANES void four_pairs_in_two_lines(const Op& op, double* g) {
    const lanes8 p = load<lanes8>(g), q = load<lanes8>(g + 8);
    lanes8 a = __builtin_shuffle(p, q, Layout::x);
    lanes8 b = __builtin_shuffle(p, q, Layout::y);
    op.math(a, b);
    store(g, __builtin_shuffle(a, b, Layout::first_line));
    store(g + 8, __builtin_shuffle(a, b, Layout::second_line));
}

// Two runs of two pairs from g, a line each: x0 x1 y0 y1.
template <class V, class Op>
TESSEL_LANES void two_runs_of_two(const Op& op, double* g) {
    if constexpr (pairs_in<V> == 4) {
        four_pairs_in_two_lines<RunsOfTwo>(op, g);
    } else {
        contiguous_in_lanes<V>(op, g, g + 4, 2);
        contiguous_in_lanes<V>(op, g + 8, g + 12, 2);
    }
}

// `runs` runs of `run` pairs (1 to 16) from xy, each run's x amplitudes
// followed by its y amplitudes and each run `stride` doubles after the one
// before (4 * run when they follow one another): the pairs of a target at
// bits 0 to 4, in one call rather than one per run, walked in parts unless
// Resident. Runs spaced wider are those of a gate whose control sits just
// above its target.
template <class V, bool Resident, class Op>
TESSEL_LANES void short_runs_in_lanes(const Op op, double* xy, uint64_t run, uint64_t runs, uint64_t stride) {
    if (run != 2 || stride != 4 * run) {
        for_each_unit<Resident>(xy, runs, stride, [&op, run](double* r) __attribute__((always_inline)) {
            if constexpr (!Op::changes_x && !Resident) {
                // An op that leaves x alone still reads it: reading only the
                // y lines, one or two of every two or four, takes up to twice
                // as long as the whole stream.
                for (uint64_t line = 0; line < 2 * run; line += 8) {
                    static_cast<void>(*static_cast<const volatile double*>(r + line));
                }
            }
            contiguous_in_lanes<V>(op, r, r + 2 * run, run);
        });
        return;
    }
    for_each_unit<Resident>(xy, runs / 2, 16,
                            [&op](double* g) __attribute__((always_inline)) { two_runs_of_two<V>(op, g); });
    if (runs % 2 == 1) {
        double* last = xy + 8 * (runs - 1);
        op(last, last + 4);
        op(last + 2, last + 6);
    }
}

// Four pairs from g laid out x, y, x, y, ... (two lines). In four lanes too,
// an op that leaves x alone writes its x back unchanged.
template <class V, class Op>
TESSEL_LANES void four_adjacent_pairs(const Op& op, double* g) {
    if constexpr (pairs_in<V> == 4) {
        four_pairs_in_two_lines<AdjacentPairs>(op, g);
    } else if constexpr (pairs_in<V> == 2) {
        for (double* h = g; h < g + 16; h += 8) {
            const lanes4 p = load<lanes4>(h), q = load<lanes4>(h + 4);
            lanes4 a = __builtin_shuffle(p, q, index4{0, 1, 4, 5});
            lanes4 b = __builtin_shuffle(p, q, index4{2, 3, 6, 7});
            op.math(a, b);
            store(h, __builtin_shuffle(a, b, index4{0, 1, 4, 5}));
            store(h + 4, __builtin_shuffle(a, b, index4{2, 3, 6, 7}));
        }
    } else {
        for (double* h = g; h < g + 16; h += 4) op(h, h + 2);
    }
}

// `count` pairs laid out x, y, x, y, ... from xy, walked in parts unless
// Resident.
template <class V, bool Resident, class Op>
TESSEL_LANES void adjacent_in_lanes(const Op op, double* xy, uint64_t count) {
    for_each_unit<Resident>(xy, count / 4, 16,
                            [&op](double* g) __attribute__((always_inline)) { four_adjacent_pairs<V>(op, g); });
    for (uint64_t k = count / 4 * 4; k < count; ++k) op(xy + 4 * k, xy + 4 * k + 2);
}

}  // namespace tessel::gate_ops

#include "simulator/kernels/wide_kernels.h"

namespace tessel::gate_ops {

// What every op shares: the single-pair call, and runs of pairs sent to the
// wide kernels. Ops whose math leaves x alone (changes_x false) leave its
// bits as they were: they load it only to keep short runs a single stream,
// and store it only where it shares a line with y.
template <class Op>
struct PairOp {
    static constexpr bool changes_x = true;

    void operator()(double* x, double* y) const {
        lanes2 b = load<lanes2>(y);
        if constexpr (Op::changes_x) {
            lanes2 a = load<lanes2>(x);
            self().math(a, b);
            store(x, a);
        } else {
            lanes2 a{};
            self().math(a, b);
        }
        store(y, b);
    }
    // `count` pairs, as contiguous_in_lanes takes them.
    void contiguous(double* x, double* y, uint64_t count) const { run_contiguous(self(), x, y, count); }
    // `runs` runs of `run` pairs, `stride` doubles apart, as
    // short_runs_in_lanes takes them.
    void short_runs(double* xy, uint64_t run, uint64_t runs, uint64_t stride, bool resident) const {
        run_short_runs(self(), xy, run, runs, stride, resident);
    }
    // `count` pairs laid out x, y, x, y, ... from xy, as adjacent_in_lanes
    // takes them.
    void adjacent(double* xy, uint64_t count, bool resident) const { run_adjacent(self(), xy, count, resident); }

private:
    const Op& self() const { return static_cast<const Op&>(*this); }
};

// x' = (x + y) / 1.4142135624, y' = (x - y) / 1.4142135624.
struct Hadamard : PairOp<Hadamard> {
    template <class V>
    TESSEL_LANES void math(V& a, V& b) const {
        const V d = splat<V>(sqrt2_divisor);
        const V sum = (a + b) / d;
        b = (a - b) / d;
        a = sum;
    }
};

// H with the same bits for amplitudes in the cache, where its divisions
// bound a sweep: in eight lanes, one quotient goes to the divider, the other
// through the FMA units, so that both work at once; narrower builds divide
// both. (A pass over memory is bound by the memory instead, and there the
// reciprocal's range test only costs.) Only the sweeps of gate_pairs.h and
// masked_sweep.h take it.
struct CachedHadamard {
    static constexpr bool changes_x = true;
    template <class V>
    TESSEL_LANES void math(V& a, V& b) const {
        if constexpr (std::is_same_v<V, lanes8>) {
            const lanes8 sum = (a + b) / splat<lanes8>(sqrt2_divisor);
            divide_by_sqrt2_divisor(a - b, b);
            a = sum;
        } else {
            Hadamard{}.math(a, b);
        }
    }
};

// The op a sweep over cached amplitudes applies for `op`.
template <class Op>
TESSEL_LANES auto for_cache(const Op& op) {
    if constexpr (std::is_same_v<Op, Hadamard>) {
        return CachedHadamard{};
    } else {
        return op;
    }
}

// X, CNOT and CCX.
struct Swap : PairOp<Swap> {
    template <class V>
    TESSEL_LANES void math(V& a, V& b) const {
        const V t = a;
        a = b;
        b = t;
    }
};

// [[0, -i], [i, 0]]: x' = -i*y = {yi, -yr}, y' = i*x = {-xi, xr}.
struct PauliY : PairOp<PauliY> {
    template <class V>
    TESSEL_LANES void math(V& a, V& b) const {
        const V t = swapped(b) * alternate<V>(1, -1);
        b = swapped(a) * alternate<V>(-1, 1);
        a = t;
    }
};

// The real matrix [[0, -1], [1, 0]] of YCON: (x, y) -> (-y, x).
struct RealY : PairOp<RealY> {
    template <class V>
    TESSEL_LANES void math(V& a, V& b) const {
        const V t = -b;
        b = a;
        a = t;
    }
};

// Z and ZCON: y' = -y.
struct NegateUpper : PairOp<NegateUpper> {
    static constexpr bool changes_x = false;
    template <class V>
    TESSEL_LANES void math(V&, V& b) const {
        b = -b;
    }
};

// 1/2 [[1+i, 1-i], [1-i, 1+i]]:
// x' = 1/2 ((xr - xi) + (yr + yi)) + i/2 ((xi + xr) + (yi - yr))
// y' = 1/2 ((xr + xi) + (yr - yi)) + i/2 ((xi - xr) + (yi + yr))
struct HalfX : PairOp<HalfX> {
    template <class V>
    TESSEL_LANES void math(V& a, V& b) const {
        const V sa = swapped(a), sb = swapped(b);
        const V minus_plus = alternate<V>(-1, 1), plus_minus = alternate<V>(1, -1);
        const V half = splat<V>(0.5);
        const V x = half * ((a + sa * minus_plus) + (b + sb * plus_minus));
        b = half * ((a + sa * plus_minus) + (b + sb * minus_plus));
        a = x;
    }
};

// 1/2 [[1+i, -1-i], [1+i, 1+i]]:
// x' = 1/2 ((xr - xi) + (yi - yr)) + i/2 ((xi + xr) - (yi + yr))
// y' = 1/2 ((xr - xi) + (yr - yi)) + i/2 ((xi + xr) + (yi + yr))
struct HalfY : PairOp<HalfY> {
    template <class V>
    TESSEL_LANES void math(V& a, V& b) const {
        const V sa = swapped(a), sb = swapped(b);
        const V half = splat<V>(0.5);
        const V ax = a + sa * alternate<V>(-1, 1);  // {xr - xi, xi + xr}
        // x' adds (yi - yr) to the real part and subtracts (yi + yr) from the
        // imaginary part, each as written (rewriting either would change the
        // sign of a zero result).
        const V x = half * merged(ax + (sb - b), ax - (sb + b));
        b = half * (ax + (b + sb * alternate<V>(-1, 1)));  // {yr - yi, yi + yr}
        a = x;
    }
};

// S and Z90: y' = i*y = {-yi, yr}.
struct PhaseI : PairOp<PhaseI> {
    static constexpr bool changes_x = false;
    template <class V>
    TESSEL_LANES void math(V&, V& b) const {
        b = swapped(b) * alternate<V>(-1, 1);
    }
};

// Sd: y' = -i*y = {yi, -yr}.
struct PhaseMinusI : PairOp<PhaseMinusI> {
    static constexpr bool changes_x = false;
    template <class V>
    TESSEL_LANES void math(V&, V& b) const {
        b = swapped(b) * alternate<V>(1, -1);
    }
};

// T: y' = (c re - c im) + i (c re + c im).
struct PhaseT : PairOp<PhaseT> {
    static constexpr bool changes_x = false;
    template <class V>
    TESSEL_LANES void math(V&, V& b) const {
        const V cy = splat<V>(t_factor) * b;  // {c re, c im}
        b = real_parts(cy) + imag_parts(cy) * alternate<V>(-1, 1);
    }
};

// Td: y' = (c re + c im) + i (c im - c re).
struct PhaseTd : PairOp<PhaseTd> {
    static constexpr bool changes_x = false;
    template <class V>
    TESSEL_LANES void math(V&, V& b) const {
        const V cy = splat<V>(t_factor) * b;
        b = imag_parts(cy) + real_parts(cy) * alternate<V>(1, -1);
    }
};

// P: y' = (cos t + i sin t) y.
struct PhaseUpper : PairOp<PhaseUpper> {
    static constexpr bool changes_x = false;
    Factor phase;
    explicit PhaseUpper(double theta) : phase{std::cos(theta), std::sin(theta)} {}
    template <class V>
    TESSEL_LANES void math(V&, V& b) const {
        b = phase.times(b);
    }
};

// Rz: x' = e^(-i t/2) x, y' = e^(i t/2) y, each factor as cos + i sin.
struct Diagonal : PairOp<Diagonal> {
    Factor upper_left, lower_right;
    explicit Diagonal(double theta)
        : upper_left{std::cos(-(theta / 2)), std::sin(-(theta / 2))},
          lower_right{std::cos(theta / 2), std::sin(theta / 2)} {}
    template <class V>
    TESSEL_LANES void math(V& a, V& b) const {
        a = upper_left.times(a);
        b = lower_right.times(b);
    }
};

// A general 2x2 complex matrix: x' = m00 x + m01 y, y' = m10 x + m11 y.
struct Matrix2 : PairOp<Matrix2> {
    Factor m00, m01, m10, m11;
    Matrix2(Factor a, Factor b, Factor c, Factor d) : m00(a), m01(b), m10(c), m11(d) {}
    template <class V>
    TESSEL_LANES void math(V& a, V& b) const {
        const V x = m00.times(a) + m01.times(b);
        b = m10.times(a) + m11.times(b);
        a = x;
    }
};

// [[cos t/2, -i sin t/2], [-i sin t/2, cos t/2]].
inline Matrix2 rotation_x(double theta) {
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    return Matrix2({c, 0.0}, {0.0, -s}, {0.0, -s}, {c, 0.0});
}

// [[cos t/2, -sin t/2], [sin t/2, cos t/2]].
inline Matrix2 rotation_y(double theta) {
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    return Matrix2({c, 0.0}, {-s, 0.0}, {s, 0.0}, {c, 0.0});
}

#undef TESSEL_LANES
#pragma GCC diagnostic pop

}  // namespace tessel::gate_ops
