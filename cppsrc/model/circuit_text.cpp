/*
 * Writes a circuit as nested text: circuit, then steps, then gate units. The internal writers
 * append to a stream passed in by reference, so a whole circuit is built in one buffer, and the
 * public functions each start a fresh stream at their own level.
 */
#include "model/circuit_text.h"

#include <sstream>

namespace tessel {

namespace {

// Numbers as a default-configured stream writes them: plain decimal integers,
// and doubles in %g style with six significant digits.
void write_gate_unit(std::ostringstream& out, const GateUnit& unit) {
    // Unset fields print as their placeholders: a one-qubit unit without an angle shows qubit2
    // 65535 and angle -1. No newline follows the closing brace, so the caller can add a separator.
    out << "{\n"
        << " \"gate name\" : \"" << unit.name << "\",\n"
        << " \"qubit\" : " << unit.qubit << ",\n"
        << " \"qubit2\" : " << unit.qubit2 << ",\n"
        << " \"angle\" : " << unit.angle << "\n}";
}

void write_circuit_unit(std::ostringstream& out, const CircuitUnit& step) {
    out << "{\n \"circuit unit\" : [";
    for (size_t i = 0; i < step.units.size(); ++i) {
        if (i > 0) out << ", ";
        write_gate_unit(out, step.units[i]);
    }
    out << "]\n}";
}

}  // namespace

std::string gate_unit_to_text(const GateUnit& unit) {
    std::ostringstream out;
    write_gate_unit(out, unit);
    return out.str();
}

std::string circuit_unit_to_text(const CircuitUnit& step) {
    std::ostringstream out;
    write_circuit_unit(out, step);
    return out.str();
}

std::string circuit_to_text(const Circuit& circuit) {
    std::ostringstream out;
    // This count comes from the stored field, while the loop below follows layers.size(); whoever
    // fills the circuit must keep the two equal.
    out << "{\n \"circuit number\" : " << circuit.circuit_number << ",\n \"qubit number\" : " << circuit.qubit_number
        << ",\n \"circuit\" : [";
    for (size_t i = 0; i < circuit.layers.size(); ++i) {
        if (i > 0) out << ", ";
        write_circuit_unit(out, circuit.layers[i]);
    }
    out << "]\n}";
    return out.str();
}

}  // namespace tessel
