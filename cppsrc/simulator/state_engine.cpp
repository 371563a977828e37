/*
 * Checks a whole circuit before allocating its state, then applies the layers in order to one
 * shared amplitude vector. Measurements leave the amplitudes alone and only add to held_, from
 * which later conditions work out the indices their gate acts on, so units must run in circuit
 * order. The constructor leaves the vector ready for a single run(); the readers then derive
 * probabilities or a normalised state from it. take_final_state gives the vector up, and every
 * reader throws after that.
 */
#include "simulator/state_engine.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>

#include "simulator/condition_patterns.h"
#include "simulator/gate_kernels.h"
#include "simulator/gate_set.h"
#include "simulator/state_memory.h"

namespace tessel {

namespace {

constexpr uint64_t max_qubits = 63;  // the index of 2^n amplitudes fits 64 bits
// Condition patterns handed to a kernel at once.
constexpr size_t pattern_block = size_t{1} << 16;

bool has_operation(int32_t code) { return code >= I && code <= MEASURE; }

std::string describe(const GateUnit& unit, size_t layer) {
    const std::string name = unit.name.empty() ? gate_name_of(unit.code) : unit.name;
    return name + " in circuit unit " + std::to_string(layer);
}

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
    if (unit.qubit_count >= 3) return {unit.qubit, unit.qubit2, unit.qubit3};
    if (unit.qubit_count == 2) return {unit.qubit, unit.qubit2};
    return {unit.qubit};
}

std::string count_text(uint64_t count, const char* what) { return std::to_string(count) + " " + what; }

// The indices and the angle of a unit with an operation.
void check_operands(const GateUnit& unit, size_t layer, uint64_t qubits, uint64_t clbits) {
    const std::vector<uint64_t> operated = operated_qubits(unit);
    // Comparing each qubit with the earlier ones finds a repeat in any position: for 2, 5, 2 the
    // third entry matches the first. The range test comes first, so an index that is both too
    // large and repeated is reported as out of range.
    for (size_t k = 0; k < operated.size(); ++k) {
        if (operated[k] >= qubits) {
            throw std::runtime_error(describe(unit, layer) + " names qubit " + std::to_string(operated[k]) +
                                     ", but the circuit has " + count_text(qubits, "qubits."));
        }
        for (size_t j = 0; j < k; ++j) {
            if (operated[j] == operated[k]) {
                throw std::runtime_error(describe(unit, layer) + " names qubit " + std::to_string(operated[k]) +
                                         " twice.");
            }
        }
    }
    if (unit.code == MEASURE && unit.clbit >= clbits) {
        throw std::runtime_error(describe(unit, layer) + " writes classical bit " + std::to_string(unit.clbit) +
                                 ", but the circuit has " + count_text(clbits, "classical bits."));
    }
    // Applies to conditional measurements too, which use clbit as a target and the condition's
    // bits as inputs.
    for (uint64_t bit : unit.condition.bits) {
        if (bit >= clbits) {
            throw std::runtime_error(describe(unit, layer) + " is conditioned on classical bit " +
                                     std::to_string(bit) + ", but the circuit has " +
                                     count_text(clbits, "classical bits."));
        }
    }
    // A NaN or infinite angle would spread into the amplitudes; codes that take no angle may carry
    // any value here.
    if (gate_uses_angle(unit.code) && !std::isfinite(unit.angle)) {
        throw std::runtime_error(describe(unit, layer) + " has an angle that is not a finite number.");
    }
}

// Every unit, whatever its code, is refused on a measured qubit.
void check_not_measured(const GateUnit& unit, size_t layer, const std::set<uint64_t>& measured) {
    // The two lists can differ: a two-qubit code with qubit_count 1 names one qubit but operates
    // on two. The union is checked, and duplicates in it do no harm because it is only looked up.
    std::vector<uint64_t> touched = named_qubits(unit);
    if (has_operation(unit.code)) {
        const std::vector<uint64_t> operated = operated_qubits(unit);
        touched.insert(touched.end(), operated.begin(), operated.end());
    }
    for (uint64_t q : touched) {
        if (measured.count(q)) {
            throw std::runtime_error(describe(unit, layer) + " acts on qubit " + std::to_string(q) +
                                     ", which has been measured.");
        }
    }
}

// Throws std::runtime_error for the first unit the engine cannot run. Which
// qubits are measured when is known before the run: only an unconditional
// MEASURE measures.
void check_circuit(const Circuit& circuit) {
    // Must precede the allocation, since the constructor narrows this count to unsigned and shifts
    // a 64-bit one by it.
    if (circuit.qubit_number > max_qubits) {
        throw std::runtime_error("A circuit of " + count_text(circuit.qubit_number, "qubits") +
                                 " is too large: the simulator holds at most " + count_text(max_qubits, "qubits."));
    }
    std::set<uint64_t> measured;
    for (size_t layer = 0; layer < circuit.layers.size(); ++layer) {
        for (const GateUnit& unit : circuit.layers[layer].units) {
            if (has_operation(unit.code)) check_operands(unit, layer, circuit.qubit_number, circuit.clbit_number);
            check_not_measured(unit, layer, measured);
            // Inserted after the check, so a first MEASURE does not refuse itself while a second
            // one on the same qubit is refused. A conditional MEASURE is left out because run()
            // either skips it or throws.
            if (unit.code == MEASURE && unit.condition.empty()) measured.insert(unit.qubit);
        }
    }
}

}  // namespace

// Works on its own copy of the circuit, so the units run() executes are the ones checked here.
StateEngine::StateEngine(const Circuit& circuit) : circuit_(circuit) {
    check_circuit(circuit_);
    ensure_circuit_fits(circuit_.qubit_number);
    qubit_count_ = static_cast<unsigned>(circuit_.qubit_number);
    state_ = StateVector(qubit_count_);
    // Index 0 is the basis state with every qubit 0; the rest of the storage is already zero.
    state_.data()[0] = amplitude(1.0, 0.0);
}

void StateEngine::run() {
    if (ran_) throw std::logic_error("StateEngine::run: the circuit has already run");
    // Set before the loop, so a run that throws midway cannot be repeated on a partly changed
    // state.
    ran_ = true;
    for (size_t layer = 0; layer < circuit_.layers.size(); ++layer) {
        for (const GateUnit& unit : circuit_.layers[layer].units) {
            // With 3 qubits, measuring qubit 0 records index bit 2 and measuring qubit 2 records
            // bit 0. A conditional MEASURE that no outcome satisfies changes neither held_ nor
            // measured_.
            if (unit.code == MEASURE) {
                if (unit.condition.empty()) {
                    // The outcome stays readable in the qubit's index bit; a
                    // bit written twice holds the later qubit.
                    held_[unit.clbit] = qubit_count_ - 1 - static_cast<unsigned>(unit.qubit);
                    measured_ = true;
                } else if (ConditionPatterns(unit.condition, held_).satisfying_count() > 0) {
                    // Splitting only some histories would leave the qubit
                    // measured in some and live in others.
                    throw std::runtime_error(describe(unit, layer) +
                                             " is conditional and its condition can hold; a measurement "
                                             "cannot depend on classical bits.");
                }
            } else if (!unit.condition.empty()) {
                apply_conditional(unit);
            } else {
                apply_gate(state_.data(), qubit_count_, unit);
            }
        }
    }
}

// Resolves the condition against held_ as it stands now, so only measurements already run count.
// If no assignment satisfies it the gate is dropped, if all do the plain whole-vector gate runs,
// and otherwise the gate is limited to the satisfying masks.
void StateEngine::apply_conditional(const GateUnit& unit) {
    const ConditionPatterns patterns(unit.condition, held_);
    if (patterns.satisfying_count() == 0) return;
    if (patterns.satisfying_count() == patterns.assignment_count()) {
        apply_gate(state_.data(), qubit_count_, unit);
        return;
    }
    // Batching caps the list at 65,536 masks, or 512 KiB, however many satisfy. With 150,000
    // masks, two full blocks are flushed inside the loop and the last 18,928 after it.
    std::vector<uint64_t> block;
    block.reserve(static_cast<size_t>(std::min<uint64_t>(patterns.satisfying_count(), pattern_block)));
    const auto flush = [&] {
        apply_gate(state_.data(), qubit_count_, unit,
                   AmplitudeSelection{patterns.positions(), block.data(), block.size()});
        // Keeps the capacity, so the next block refills the same buffer without reallocating.
        block.clear();
    };
    patterns.for_each_satisfying([&](uint64_t mask) {
        block.push_back(mask);
        if (block.size() == pattern_block) flush();
    });
    if (!block.empty()) flush();
}

void StateEngine::require_state() const {
    if (state_taken_) throw std::logic_error("StateEngine: the final state has already been taken");
}

std::vector<double> StateEngine::probability_vector() const {
    require_state();
    const size_t size = state_.size();
    std::vector<double> probabilities(size);
    const double* a = reinterpret_cast<const double*>(state_.data());
    double* p = probabilities.data();
#pragma omp parallel for schedule(static) if (size >= (size_t{1} << 15))
    // Doubles 2j and 2j+1 are the real and imaginary parts, so 0.5 and 0.5 give probability 0.5.
    // Each iteration writes only its own element, so the thread count cannot change the result.
    for (size_t j = 0; j < size; ++j) p[j] = a[2 * j] * a[2 * j] + a[2 * j + 1] * a[2 * j + 1];
    return probabilities;
}

namespace {

// Divides every amplitude by the square root of the summed squared
// magnitudes. The sum runs in index order so that it is reproducible.
void normalise(std::vector<amplitude>& state) {
    const size_t size = state.size();
    double* a = reinterpret_cast<double*>(state.data());
    double sum = 0.0;
    for (size_t j = 0; j < size; ++j) sum += a[2 * j] * a[2 * j] + a[2 * j + 1] * a[2 * j + 1];
    const double norm = std::sqrt(sum);
#pragma omp parallel for schedule(static) if (size >= (size_t{1} << 15))
    // Runs over doubles, two per amplitude. Multiplying by a precomputed reciprocal instead would
    // round twice and could change the last bits.
    for (size_t j = 0; j < 2 * size; ++j) a[j] = a[j] / norm;
}

}  // namespace

std::vector<amplitude> StateEngine::final_state() const {
    require_state();
    // After a measurement the vector holds several histories side by side, so there is no single
    // state to return.
    if (measured_) return {};
    std::vector<amplitude> state(state_.data(), state_.data() + state_.size());
    normalise(state);
    return state;
}

std::vector<amplitude> StateEngine::take_final_state() {
    require_state();
    // Set ahead of the measured case, so later readers throw even when the result is empty.
    state_taken_ = true;
    if (measured_) {
        // Move assignment swaps, so the temporary receives the old storage and frees it at the end
        // of this statement.
        state_ = StateVector();
        return {};
    }
    std::vector<amplitude> state = state_.release();
    normalise(state);
    return state;
}

}  // namespace tessel
