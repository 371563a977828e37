/*
 * Turns a circuit's units into a flat gate list in one ordered pass, keeping a map from each
 * classical bit to the position of the qubit it currently holds. Unconditional measurements only
 * update that map, and each condition is resolved against the map as it stands when its unit is
 * reached. Units must therefore be visited in circuit order.
 */
#include "simulator/plan/gate_sequence.h"

#include <stdexcept>
#include <unordered_map>

#include "model/gate_set.h"

namespace tessel {

std::string describe_unit(const GateUnit& unit, size_t layer) {
    const std::string name = unit.name.empty() ? gate_name_of(unit.code) : unit.name;
    return name + " in circuit unit " + std::to_string(layer);
}

GateSequence sequence_gates(const Circuit& circuit) {
    const auto n = static_cast<unsigned>(circuit.qubit_number);
    // Qubit 0 is the most significant index bit: with n = 3 it sits at position 2, and qubit 2 at
    // position 0.
    const auto position = [n](uint64_t qubit) { return n - 1 - static_cast<unsigned>(qubit); };
    GateSequence sequence;
    // Each measured classical bit: the index bit position of the qubit it
    // holds; a bit written twice holds the later qubit.
    std::unordered_map<uint64_t, unsigned> held;
    for (size_t layer = 0; layer < circuit.layers.size(); ++layer) {
        for (const GateUnit& unit : circuit.layers[layer].units) {
            if (unit.code == MEASURE) {
                if (unit.condition.empty()) {
                    held[unit.clbit] = position(unit.qubit);
                    sequence.measured = true;
                } else if (ConditionPatterns(unit.condition, held).satisfying_count() > 0) {
                    throw std::runtime_error(describe_unit(unit, layer) +
                                             " is conditional and its condition can hold; a measurement "
                                             "cannot depend on classical bits.");
                }
                continue;
            }
            if (!changes_amplitudes(unit.code)) continue;

            PositionedGate gate;
            gate.arithmetic = GateArithmetic{unit.code, unit.angle};
            // The last operand is the target and the ones before it are controls.
            switch (gate_qubit_count(unit.code)) {
                case 3:
                    gate.controls = {position(unit.qubit), position(unit.qubit2)};
                    gate.target = position(unit.qubit3);
                    break;
                case 2:
                    gate.controls = {position(unit.qubit)};
                    gate.target = position(unit.qubit2);
                    break;
                default: gate.target = position(unit.qubit);
            }
            if (!unit.condition.empty()) {
                // Built now because a later measurement may rewrite these bits; the patterns keep
                // the positions found here.
                auto patterns = std::make_shared<const ConditionPatterns>(unit.condition, held);
                if (patterns->satisfying_count() == 0) continue;
                // A condition reading only unmeasured bits has one assignment, value 0, so the
                // gate is either dropped above or left unconditional here.
                if (patterns->satisfying_count() < patterns->assignment_count()) gate.condition = std::move(patterns);
            }
            sequence.gates.push_back(std::move(gate));
        }
    }
    return sequence;
}

}  // namespace tessel
