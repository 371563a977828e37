#include "simulator/kernels/gate_pairs.h"

#include <type_traits>

#include "simulator/kernels/gate_op_of.h"
#include "simulator/kernels/kernel_builds.h"

// The lane helpers are inlined into the sweep; no vector crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tessel {

namespace {

using namespace gate_ops;

// The ops of the gates deep circuits are made of. Every pair of them is a
// kernel of its own, so the list is kept short.
template <class Op>
inline constexpr bool paired_op = std::is_same_v<Op, Hadamard> || std::is_same_v<Op, Swap> ||
                                  std::is_same_v<Op, Matrix2> || std::is_same_v<Op, Diagonal> ||
                                  std::is_same_v<Op, PhaseUpper> || std::is_same_v<Op, PhaseT>;

// The quads of the amplitudes at i, i + low, i + high and i + low + high, in
// doubles; `first_low` says whether the first gate's pairs are those `low`
// apart. Ops are taken by value, as the runs of wide_kernels take them.
struct SweepQuads {
    template <class V, class First, class Second>
    [[gnu::always_inline]] static void run(const First first, const Second second, double* state, uint64_t doubles,
                                           uint64_t low, uint64_t high, bool first_low) {
        for (uint64_t outer = 0; outer < doubles; outer += 2 * high) {
            for (uint64_t inner = outer; inner < outer + high; inner += 2 * low) {
                for (uint64_t i = inner; i < inner + low; i += doubles_in<V>) {
                    double* p = state + i;
                    V v0 = load<V>(p), v1 = load<V>(p + low);
                    V v2 = load<V>(p + high), v3 = load<V>(p + high + low);
                    if (first_low) {
                        first.math(v0, v1);
                        first.math(v2, v3);
                        second.math(v0, v2);
                        second.math(v1, v3);
                    } else {
                        first.math(v0, v2);
                        first.math(v1, v3);
                        second.math(v0, v1);
                        second.math(v2, v3);
                    }
                    store(p, v0);
                    store(p + low, v1);
                    store(p + high, v2);
                    store(p + high + low, v3);
                }
            }
        }
    }
};

bool paired_code(const GateArithmetic& gate) {
    bool paired = false;
    with_op(gate, [&](const auto& op) { paired = paired_op<std::decay_t<decltype(op)>>; });
    return paired;
}

}  // namespace

bool joins_gate_pairs(const GateArithmetic& gate) { return paired_code(gate); }

void apply_gate_pair(amplitude* state, unsigned qubit_count, const GateArithmetic& first, unsigned first_target,
                     const GateArithmetic& second, unsigned second_target) {
    // Strides in doubles: an amplitude is two.
    const uint64_t first_stride = uint64_t{2} << first_target;
    const uint64_t second_stride = uint64_t{2} << second_target;
    const bool first_low = first_stride < second_stride;
    const uint64_t low = first_low ? first_stride : second_stride;
    const uint64_t high = first_low ? second_stride : first_stride;
    double* doubles = reinterpret_cast<double*>(state);
    const uint64_t count = uint64_t{2} << qubit_count;
    with_op(first, [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (paired_op<A>) {
            with_op(second, [&](const auto& b) {
                using B = std::decay_t<decltype(b)>;
                if constexpr (paired_op<B>) {
                    in_build<SweepQuads>(for_cache(a), for_cache(b), doubles, count, low, high, first_low);
                }
            });
        }
    });
}

}  // namespace tessel
