#pragma once

// The op of each gate code (gate_ops.h), for the kernels that apply it.

#include "simulator/kernels/gate_kernels.h"
#include "simulator/kernels/gate_ops.h"
#include "model/gate_set.h"

namespace tessel {

// Calls visit(op) with the op of the gate's code; codes without an operation
// call nothing.
template <class Visit>
inline void with_op(const GateArithmetic& gate, const Visit& visit) {
    using namespace gate_ops;
    switch (gate.code) {
        case H: return visit(Hadamard{});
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

}  // namespace tessel
