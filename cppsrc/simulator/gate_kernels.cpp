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
        default: return changes_amplitudes(code);
    }
}

void apply_pairs(amplitude* state, const GateArithmetic& gate, const PairSpace& space, uint64_t begin, uint64_t end,
                 FetchPlan plan) {
    using namespace gate_ops;
    // std::complex<double> is laid out as double[2].
    double* amplitudes = reinterpret_cast<double*>(state);
    const auto walk = [&](const auto& op) { walk_pairs(amplitudes, space, op, begin, end, plan); };
    switch (gate.code) {
        case H: return walk(Hadamard{});
        case X:
        case CNOT:
        case CCX: return walk(Swap{});
        case Y: return walk(PauliY{});
        case Z:
        case ZCON: return walk(NegateUpper{});
        case X90: return walk(HalfX{});
        case Y90: return walk(HalfY{});
        case RX: return walk(rotation_x(radians(gate.angle)));
        case RY: return walk(rotation_y(radians(gate.angle)));
        case RZ: return walk(Diagonal(radians(gate.angle)));
        case P: return walk(PhaseUpper(radians(gate.angle)));
        case Z90:
        case S: return walk(PhaseI{});
        case SD: return walk(PhaseMinusI{});
        case T: return walk(PhaseT{});
        case TD: return walk(PhaseTd{});
        case YCON: return walk(RealY{});
        default: return;  // I, MEASURE, and codes without an operation
    }
}

}  // namespace tessel
