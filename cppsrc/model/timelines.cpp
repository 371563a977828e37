/*
 * Schedules gates and measurements into time steps, one growing list of units per qubit, and then
 * cuts the lists across into the layers of a circuit. Placement appends at the end of a list, so
 * units must be placed in program order. The classical-bit map holds a measurement back until
 * earlier uses of its bits are over. Assembly comes last and checks that no qubit is lost, doubled
 * or used after its measurement.
 */
#include "model/timelines.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "model/gate_set.h"
#include "model/gate_unit.h"

namespace tessel {

void Timelines::pad(uint64_t qubit, uint64_t length) {
    auto& line = lines_[qubit];
    while (line.size() < length) line.push_back(make_identity_unit(qubit));
}

void Timelines::fill(uint64_t qubit, uint64_t length) {
    pad(qubit, length);
    lines_[qubit].push_back(make_filler_unit(qubit));
}

void Timelines::touch_clbit(uint64_t clbit, uint64_t step) {
    uint64_t& free_from = clbit_free_from_[clbit];
    // Keeps the latest use: a bit used in step 5 is free from 6, and a later call for step 2
    // leaves it at 6.
    free_from = std::max(free_from, step + 1);
}

uint64_t Timelines::place_gate(GateUnit unit, const Condition& condition) {
    if (!condition.empty()) unit.condition = condition;

    uint64_t qubits[3] = {unit.qubit, unit.qubit2, unit.qubit3};
    const uint64_t count = std::min<uint64_t>(unit.qubit_count, 3);
    uint64_t step = 0;
    for (uint64_t i = 0; i < count; ++i) step = std::max<uint64_t>(step, lines_[qubits[i]].size());

    // The unit goes to the first of its qubits whose timeline is the longest.
    uint64_t owner = count;
    for (uint64_t i = 0; i < count && owner == count; ++i) {
        if (lines_[qubits[i]].size() == step) owner = i;
    }
    for (uint64_t i = 0; i < count; ++i) {
        if (i != owner) fill(qubits[i], step);
    }
    // The bits have to be read before the unit is moved into its timeline.
    for (uint64_t bit : unit.condition.bits) touch_clbit(bit, step);
    lines_[qubits[owner]].push_back(std::move(unit));
    return step;
}

uint64_t Timelines::place_measure(const std::vector<uint64_t>& qubits, const std::vector<uint64_t>& clbits) {
    uint64_t step = 0;
    for (uint64_t q : qubits) step = std::max<uint64_t>(step, lines_[q].size());
    for (uint64_t c : clbits) {
        const auto used = clbit_free_from_.find(c);
        if (used != clbit_free_from_.end()) step = std::max(step, used->second);
    }
    for (uint64_t c : clbits) touch_clbit(c, step);
    for (size_t i = 0; i < qubits.size(); ++i) {
        pad(qubits[i], step);
        GateUnit unit = make_one_qubit_unit(gate_name_of(MEASURE), qubits[i]);
        unit.clbit = clbits[i];
        lines_[qubits[i]].push_back(std::move(unit));
    }
    // A later gate then starts at step + 1 or beyond, which is why place_gate need not consult
    // clbit_free_from_ for a gate conditioned on these bits.
    for (uint64_t q = 0; q < lines_.size(); ++q) pad(q, step + 1);
    return step;
}

Circuit Timelines::assemble(uint64_t depth, uint64_t clbit_count) const {
    Circuit circuit;
    circuit.clbit_number = clbit_count;
    circuit.layers.reserve(depth + 1);
    std::vector<bool> measured(lines_.size(), false);
    for (uint64_t step = 0; step <= depth; ++step) {
        CircuitUnit layer;
        for (uint64_t q = 0; q < lines_.size(); ++q) {
            const auto& line = lines_[q];
            const bool placed = step < line.size();
            if (measured[q]) {
                // Padding after a measurement is dropped, while a filler throws too, so a
                // multi-qubit gate stored on another qubit is also caught.
                if (placed && line[step].code != I) {
                    throw std::runtime_error("Qubit " + std::to_string(q) + " has been measured.");
                }
                continue;
            }
            if (!placed) {
                layer.units.push_back(make_identity_unit(q));
            } else if (line[step].code != INVALID_GATE) {
                layer.units.push_back(line[step]);
                if (line[step].code == MEASURE) measured[q] = true;
            }
        }
        for (const auto& unit : layer.units) {
            // A multi-qubit unit counts all its qubits here, which makes up for the fillers left
            // out above.
            layer.qubit_sum += unit.qubit_count;
            if (unit.code == MEASURE) ++layer.measure_count;
        }
        circuit.layers.push_back(std::move(layer));
    }
    circuit.circuit_number = circuit.layers.size();
    circuit.qubit_number = circuit.layers.front().qubit_sum;

    // Every live qubit is covered once per step, and a measured one leaves.
    uint64_t expected = circuit.layers.front().qubit_sum - circuit.layers.front().measure_count;
    // With 3 qubits and one measured in step 0, step 1 must cover 2.
    for (size_t i = 1; i < circuit.layers.size(); ++i) {
        const auto& layer = circuit.layers[i];
        if (layer.qubit_sum != expected) {
            throw std::runtime_error("step " + std::to_string(i) + " covers " + std::to_string(layer.qubit_sum) +
                                     " qubits where " + std::to_string(expected) + " are live");
        }
        expected -= layer.measure_count;
    }
    return circuit;
}

}  // namespace tessel
