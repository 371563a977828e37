/*
 * Picks the op of a gate code through with_op and runs it over numbered pairs of a space or over
 * two separate arrays.
 */
#include "simulator/kernels/gate_kernels.h"

#include "simulator/kernels/gate_op_of.h"
#include "simulator/kernels/gate_ops.h"
#include "model/gate_set.h"
#include "simulator/kernels/pair_loop.h"

namespace tessel {

bool changes_amplitudes(int32_t code) { return code > I && code < MEASURE; }

bool mixes_pairs(int32_t code) {
    switch (code) {
        case Z:
        case Z90:
        case S:
        case SD:
        case T:
        case TD:
        case P:
        case RZ:
        case ZCON: return false;
        // A new diagonal gate has to be listed above, or it is reported as mixing.
        default: return changes_amplitudes(code);
    }
}

void apply_pairs(amplitude* state, const GateArithmetic& gate, const PairSpace& space, uint64_t begin, uint64_t end,
                 FetchPlan plan) {
    // std::complex<double> is laid out as double[2].
    double* amplitudes = reinterpret_cast<double*>(state);
    // The code is switched on once per call, not per pair: walk_pairs receives the concrete op
    // type.
    with_op(gate, [&](const auto& op) { walk_pairs(amplitudes, space, op, begin, end, plan); });
}

void apply_to_pair_arrays(amplitude* x, amplitude* y, uint64_t count, const GateArithmetic& gate) {
    with_op(gate, [&](const auto& op) {
        op.contiguous(reinterpret_cast<double*>(x), reinterpret_cast<double*>(y), count);
    });
}

}  // namespace tessel
