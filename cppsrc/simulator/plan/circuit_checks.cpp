/*
 * Walks the units in layer order and throws at the first one that cannot run, carrying a growing
 * set of the qubits measured so far. A unit with an operation has its operands checked first; then
 * every unit is compared with the measured set. An unconditional measurement enters its qubit only
 * after its own checks, so the first measurement of a qubit passes and a second one is refused.
 * Nothing in the circuit is changed.
 */
#include "simulator/plan/circuit_checks.h"

#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/gate_set.h"
#include "simulator/plan/gate_sequence.h"

namespace tessel {

namespace {

// Units with codes outside this range skip the operand checks but are still held to the
// measured-qubit rule.
bool has_operation(int32_t code) { return code >= I && code <= MEASURE; }

// The qubits whose amplitudes a code's operation reads or writes.
std::vector<uint64_t> operated_qubits(const GateUnit& unit) {
    switch (gate_qubit_count(unit.code)) {
        case 3: return {unit.qubit, unit.qubit2, unit.qubit3};
        case 2: return {unit.qubit, unit.qubit2};
        default: return {unit.qubit};
    }
}

// The qubits the unit names: its qubit_count decides, whatever the code.
std::vector<uint64_t> named_qubits(const GateUnit& unit) {
    // A count of 0 or 1 gives the first qubit alone, and a count above 3 still gives three.
    if (unit.qubit_count >= 3) return {unit.qubit, unit.qubit2, unit.qubit3};
    if (unit.qubit_count == 2) return {unit.qubit, unit.qubit2};
    return {unit.qubit};
}

std::string count_text(uint64_t count, const char* what) { return std::to_string(count) + " " + what; }

// The indices and the angle of a unit with an operation.
void check_operands(const GateUnit& unit, size_t layer, uint64_t qubits, uint64_t clbits) {
    const std::vector<uint64_t> operated = operated_qubits(unit);
    for (size_t k = 0; k < operated.size(); ++k) {
        if (operated[k] >= qubits) {
            throw std::runtime_error(describe_unit(unit, layer) + " names qubit " + std::to_string(operated[k]) +
                                     ", but the circuit has " + count_text(qubits, "qubits."));
        }
        // Each operand is compared with those before it: for qubits 2, 0, 2 the third matches the
        // first and throws.
        for (size_t j = 0; j < k; ++j) {
            if (operated[j] == operated[k]) {
                throw std::runtime_error(describe_unit(unit, layer) + " names qubit " + std::to_string(operated[k]) +
                                         " twice.");
            }
        }
    }
    // Valid bits run from 0 to clbits - 1, so with 3 classical bits index 3 is refused; the clbit
    // field of any other code is not looked at.
    if (unit.code == MEASURE && unit.clbit >= clbits) {
        throw std::runtime_error(describe_unit(unit, layer) + " writes classical bit " + std::to_string(unit.clbit) +
                                 ", but the circuit has " + count_text(clbits, "classical bits."));
    }
    for (uint64_t bit : unit.condition.bits) {
        if (bit >= clbits) {
            throw std::runtime_error(describe_unit(unit, layer) + " is conditioned on classical bit " +
                                     std::to_string(bit) + ", but the circuit has " +
                                     count_text(clbits, "classical bits."));
        }
    }
    // NaN and both infinities fail here, while a code that does not use its angle may carry any
    // value in it.
    if (gate_uses_angle(unit.code) && !std::isfinite(unit.angle)) {
        throw std::runtime_error(describe_unit(unit, layer) + " has an angle that is not a finite number.");
    }
}

// Every unit, whatever its code, is refused on a measured qubit.
void check_not_measured(const GateUnit& unit, size_t layer, const std::set<uint64_t>& measured) {
    // The code and qubit_count can disagree, so both sets of qubits are tested: a two-qubit code
    // with qubit_count 1 still has its second qubit checked. A qubit listed twice does no harm.
    std::vector<uint64_t> touched = named_qubits(unit);
    if (has_operation(unit.code)) {
        const std::vector<uint64_t> operated = operated_qubits(unit);
        touched.insert(touched.end(), operated.begin(), operated.end());
    }
    for (uint64_t q : touched) {
        if (measured.count(q)) {
            throw std::runtime_error(describe_unit(unit, layer) + " acts on qubit " + std::to_string(q) +
                                     ", which has been measured.");
        }
    }
}

}  // namespace

void check_engine_circuit(const Circuit& circuit) {
    // Compared at full 64-bit width, before sequence_gates narrows the count to unsigned.
    if (circuit.qubit_number > static_cast<uint64_t>(max_circuit_qubits)) {
        throw std::runtime_error("A circuit of " + count_text(circuit.qubit_number, "qubits") +
                                 " is too large: the simulator holds at most " + count_text(max_circuit_qubits, "qubits."));
    }
    std::set<uint64_t> measured;
    for (size_t layer = 0; layer < circuit.layers.size(); ++layer) {
        for (const GateUnit& unit : circuit.layers[layer].units) {
            if (has_operation(unit.code)) check_operands(unit, layer, circuit.qubit_number, circuit.clbit_number);
            check_not_measured(unit, layer, measured);
            // A conditional MEASURE leaves its qubit usable here; sequence_gates later either
            // drops it or throws, depending on whether its condition can hold.
            if (unit.code == MEASURE && unit.condition.empty()) measured.insert(unit.qubit);
        }
    }
}


}  // namespace tessel
