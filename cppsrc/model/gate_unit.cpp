/*
 * Builds the gate units that timelines are filled with, refusing a name the gate table lacks or an
 * operand count that differs from the table's. The factories for one, two and three qubits take
 * their unit from checked_unit, which throws the text of gate_shape_error, and then set the
 * operands. Whether the operands are distinct or in range is left to the caller.
 */
#include "model/gate_unit.h"

#include <cmath>
#include <stdexcept>

#include "model/gate_set.h"

namespace tessel {

namespace {

std::string count_text(size_t count) {
    return std::to_string(count) + (count == 1 ? " qubit" : " qubits");
}

GateUnit checked_unit(const std::string& name, size_t qubit_count) {
    const std::string error = gate_shape_error(name, qubit_count);
    if (!error.empty()) throw std::runtime_error(error);
    GateUnit unit;
    unit.name = name;
    unit.code = gate_code_of(name);
    unit.qubit_count = qubit_count;
    return unit;
}

}  // namespace

std::string gate_shape_error(const std::string& name, size_t qubit_count) {
    const int32_t code = gate_code_of(name);
    if (code == INVALID_GATE) return "unknown gate \"" + name + "\"";
    if (qubit_count == 0) return "gate \"" + name + "\" is given no qubits";
    // The table is asked only once the code is known to be valid. A two-qubit gate given one
    // operand yields "acts on 2 qubits, but is given 1 qubit".
    const auto needed = static_cast<size_t>(gate_qubit_count(code));
    if (qubit_count != needed) {
        return "gate \"" + name + "\" acts on " + count_text(needed) + ", but is given " + count_text(qubit_count);
    }
    return {};
}

GateUnit make_one_qubit_unit(const std::string& name, uint64_t qubit) {
    GateUnit unit = checked_unit(name, 1);
    unit.qubit = qubit;
    return unit;
}

GateUnit make_one_qubit_unit(const std::string& name, uint64_t qubit, double angle) {
    GateUnit unit = make_one_qubit_unit(name, qubit);
    unit.angle = angle;
    return unit;
}

GateUnit make_two_qubit_unit(const std::string& name, uint64_t qubit, uint64_t qubit2) {
    GateUnit unit = checked_unit(name, 2);
    unit.qubit = qubit;
    unit.qubit2 = qubit2;
    return unit;
}

GateUnit make_three_qubit_unit(const std::string& name, uint64_t qubit, uint64_t qubit2, uint64_t qubit3) {
    GateUnit unit = checked_unit(name, 3);
    unit.qubit = qubit;
    unit.qubit2 = qubit2;
    unit.qubit3 = qubit3;
    return unit;
}

GateUnit make_identity_unit(uint64_t qubit) { return make_one_qubit_unit(gate_name_of(I), qubit); }

GateUnit make_filler_unit(uint64_t qubit) {
    GateUnit unit;
    // Filled in by hand because checked_unit refuses INVALID_GATE. Timelines::assemble recognises
    // a filler by this code and leaves it out of the layer.
    unit.name = gate_name_of(INVALID_GATE);
    unit.code = INVALID_GATE;
    unit.qubit = qubit;
    return unit;
}

}  // namespace tessel
