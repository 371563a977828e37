/*
 * Maps a gate code to its arithmetic and runs it over amplitude pairs. with_op chooses the op once
 * per call, outside the loop, and passes it as its own type to walk_pairs or to the op's
 * contiguous form.
 */
#include "simulator/gate_kernels.h"

#include "simulator/gate_ops.h"
#include "simulator/gate_set.h"
#include "simulator/pair_loop.h"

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
        // Codes outside that range, such as I, also give false.
        default: return changes_amplitudes(code);
    }
}

namespace {

// Calls visit(op) with the op of the gate's code; codes without an operation
// call nothing.
template <class Visit>
void with_op(const GateArithmetic& gate, const Visit& visit) {
    using namespace gate_ops;
    switch (gate.code) {
        case H: return visit(Hadamard{});
        // Controls are not part of the op: X, CNOT and CCX all swap, and the PairSpace decides
        // which pairs are visited.
        case X:
        case CNOT:
        case CCX: return visit(Swap{});
        case Y: return visit(PauliY{});
        case Z:
        case ZCON: return visit(NegateUpper{});
        case X90: return visit(HalfX{});
        case Y90: return visit(HalfY{});
        case RX: return visit(rotation_x(radians(gate.angle)));
        case RY: return visit(rotation_y(radians(gate.angle)));
        case RZ: return visit(Diagonal(radians(gate.angle)));
        case P: return visit(PhaseUpper(radians(gate.angle)));
        case Z90:
        case S: return visit(PhaseI{});
        case SD: return visit(PhaseMinusI{});
        case T: return visit(PhaseT{});
        case TD: return visit(PhaseTd{});
        case YCON: return visit(RealY{});
        default: return;  // I, MEASURE, and codes without an operation
    }
}

}  // namespace

void apply_pairs(amplitude* state, const GateArithmetic& gate, const PairSpace& space, uint64_t begin, uint64_t end,
                 FetchPlan plan) {
    // std::complex<double> is laid out as double[2].
    double* amplitudes = reinterpret_cast<double*>(state);
    with_op(gate, [&](const auto& op) { walk_pairs(amplitudes, space, op, begin, end, plan); });
}

// Pair j is x[j] with y[j]. No controls are looked at here, so the arrays must hold only pairs the
// gate acts on.
void apply_to_pair_arrays(amplitude* x, amplitude* y, uint64_t count, const GateArithmetic& gate) {
    with_op(gate, [&](const auto& op) {
        op.contiguous(reinterpret_cast<double*>(x), reinterpret_cast<double*>(y), count);
    });
}

}  // namespace tessel
