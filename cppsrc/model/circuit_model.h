#pragma once

// The simulator's instruction model: a circuit is a list of time steps, each
// holding the gate units that act in it, with every live qubit accounted for
// once per step.

#include <cstdint>
#include <string>
#include <vector>

namespace tessel {

// A classical condition: the bits, read as a base-2 number (first bit most
// significant), compared with `constant`. Empty bits mean unconditional.
struct Condition {
    std::vector<uint64_t> bits;  // local classical bit indices
    int32_t cmp = 0;             // 0 ==, 1 !=, 2 <, 3 >, 4 <=, 5 >=
    int32_t constant = 0;

    bool empty() const { return bits.empty(); }
    friend bool operator==(const Condition& a, const Condition& b) {
        return a.bits == b.bits && a.cmp == b.cmp && a.constant == b.constant;
    }
    friend bool operator!=(const Condition& a, const Condition& b) { return !(a == b); }
};

// The largest qubit count a circuit can have: amplitude indices are 64-bit.
inline constexpr int max_circuit_qubits = 63;

inline constexpr uint64_t no_qubit = 65535;  // qubit2 of one-qubit units
inline constexpr double no_angle = -1.0;

// One gate occurrence.
struct GateUnit {
    std::string name;          // as the vertex gave it
    int32_t code = 0;          // gate_code_of(name)
    uint64_t qubit = 0;        // first qubit: the control of CNOT/YCON/ZCON, first control of CCX
    uint64_t qubit2 = no_qubit;  // target of CNOT/YCON/ZCON, second control of CCX
    uint64_t qubit3 = 0;       // target of CCX; set only in three-qubit units
    uint64_t qubit_count = 1;  // 1, 2 or 3
    double angle = no_angle;   // degrees
    uint64_t clbit = 0;        // the classical bit a MEASURE writes
    Condition condition;       // empty unless conditional
};

// One time step.
struct CircuitUnit {
    uint64_t qubit_sum = 0;      // sum of qubit_count over units
    uint64_t measure_count = 0;  // units with code MEASURE
    std::vector<GateUnit> units;  // in ascending order of the timeline they came from
};

struct Circuit {
    uint64_t qubit_number = 0;  // qubit_sum of the first step
    uint64_t clbit_number = 0;
    uint64_t circuit_number = 0;  // number of steps
    std::vector<CircuitUnit> layers;
};

}  // namespace tessel
