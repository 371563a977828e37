/*
 * Turns a gate unit into a set of amplitude pairs and runs its arithmetic over them. apply_gate
 * drops codes without an operation, gate_pair_space works out the target and the fixed bits, and
 * apply_to_whole_state cuts the pair numbers into shares that apply_pairs handles.
 */
#include "simulator/kernels/gate_application.h"

#include "model/gate_set.h"
#include "simulator/state/parallel_shares.h"

namespace tessel {

PairSpace gate_pair_space(unsigned qubit_count, const GateUnit& unit, const AmplitudeSelection& selection) {
    const auto position = [qubit_count](uint64_t qubit) { return qubit_count - 1 - static_cast<unsigned>(qubit); };
    PairSpace space;
    space.qubit_count = qubit_count;
    space.fixed = selection.positions;
    space.patterns = selection.patterns;
    space.pattern_count = selection.pattern_count;
    const auto control = [&](uint64_t qubit) {
        space.fixed.push_back(position(qubit));
        space.ones |= uint64_t{1} << position(qubit);
    };
    // With 3 qubits, CCX on 0, 1 and 2 fixes bits 2 and 1, so ones becomes 4 | 2 = 6 and the
    // target is bit 0.
    switch (gate_qubit_count(unit.code)) {
        case 3:
            control(unit.qubit);
            control(unit.qubit2);
            space.target = position(unit.qubit3);
            break;
        case 2:
            control(unit.qubit);
            space.target = position(unit.qubit2);
            break;
        default: space.target = position(unit.qubit);
    }
    return space;
}

void apply_to_whole_state(amplitude* state, const GateArithmetic& gate, const PairSpace& space) {
    // Read once, so that all shares of this gate follow one plan even if it is changed meanwhile.
    const FetchPlan plan = fetch_plan().load(std::memory_order_relaxed);
    for_each_share(pair_count(space), parallel_pair_threshold,
                   [&](uint64_t begin, uint64_t end) { apply_pairs(state, gate, space, begin, end, plan); });
}

void apply_gate(amplitude* state, unsigned qubit_count, const GateUnit& unit, const AmplitudeSelection& selection) {
    if (!changes_amplitudes(unit.code)) return;
    apply_to_whole_state(state, GateArithmetic{unit.code, unit.angle}, gate_pair_space(qubit_count, unit, selection));
}

void apply_gate(amplitude* state, unsigned qubit_count, const GateUnit& unit) {
    // With no positions to compare, the single pattern 0 restricts nothing.
    static const uint64_t whole_state = 0;
    apply_gate(state, qubit_count, unit, AmplitudeSelection{{}, &whole_state, 1});
}

}  // namespace tessel
