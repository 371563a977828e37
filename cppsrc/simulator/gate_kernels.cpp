#include "simulator/gate_kernels.h"

#include "simulator/gate_ops.h"
#include "simulator/gate_set.h"
#include "simulator/pair_loop.h"

namespace tessel {

namespace {

unsigned bit_position(unsigned qubit_count, uint64_t qubit) {
    return qubit_count - 1 - static_cast<unsigned>(qubit);
}

// A gate's pairs: the target bit, with the controls fixed to 1 and the
// selection's positions fixed to its patterns.
class GateSpace {
public:
    GateSpace(unsigned qubit_count, const AmplitudeSelection& selection) {
        space_.qubit_count = qubit_count;
        space_.fixed = selection.positions;
        space_.patterns = selection.patterns;
        space_.pattern_count = selection.pattern_count;
    }

    GateSpace& target(uint64_t qubit) {
        space_.target = bit_position(space_.qubit_count, qubit);
        return *this;
    }

    GateSpace& control(uint64_t qubit) {
        const unsigned p = bit_position(space_.qubit_count, qubit);
        space_.fixed.push_back(p);
        space_.ones |= uint64_t{1} << p;
        return *this;
    }

    template <class Op>
    void run(amplitude* state, const Op& op) const {
        // std::complex<double> is laid out as double[2].
        for_each_pair(reinterpret_cast<double*>(state), space_, op);
    }

private:
    PairSpace space_;
};

}  // namespace

void apply_gate(amplitude* state, unsigned qubit_count, const GateUnit& unit, const AmplitudeSelection& selection) {
    using namespace gate_ops;
    GateSpace space(qubit_count, selection);
    switch (unit.code) {
        case H: return space.target(unit.qubit).run(state, Hadamard{});
        case X: return space.target(unit.qubit).run(state, Swap{});
        case Y: return space.target(unit.qubit).run(state, PauliY{});
        case Z: return space.target(unit.qubit).run(state, NegateUpper{});
        case X90: return space.target(unit.qubit).run(state, HalfX{});
        case Y90: return space.target(unit.qubit).run(state, HalfY{});
        case RX: return space.target(unit.qubit).run(state, rotation_x(radians(unit.angle)));
        case RY: return space.target(unit.qubit).run(state, rotation_y(radians(unit.angle)));
        case RZ: return space.target(unit.qubit).run(state, Diagonal(radians(unit.angle)));
        case P: return space.target(unit.qubit).run(state, PhaseUpper(radians(unit.angle)));
        case Z90:
        case S: return space.target(unit.qubit).run(state, PhaseI{});
        case SD: return space.target(unit.qubit).run(state, PhaseMinusI{});
        case T: return space.target(unit.qubit).run(state, PhaseT{});
        case TD: return space.target(unit.qubit).run(state, PhaseTd{});
        case CNOT: return space.control(unit.qubit).target(unit.qubit2).run(state, Swap{});
        case YCON: return space.control(unit.qubit).target(unit.qubit2).run(state, RealY{});
        case ZCON: return space.control(unit.qubit).target(unit.qubit2).run(state, NegateUpper{});
        case CCX: return space.control(unit.qubit).control(unit.qubit2).target(unit.qubit3).run(state, Swap{});
        default: return;  // I, MEASURE, and codes without an operation
    }
}

void apply_gate(amplitude* state, unsigned qubit_count, const GateUnit& unit) {
    static const uint64_t whole_state = 0;
    apply_gate(state, qubit_count, unit, AmplitudeSelection{{}, &whole_state, 1});
}

}  // namespace tessel
