#pragma once

// The simulator's fixed catalogue of operations: names and codes.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessel {

enum GateCode : int32_t {
    INVALID_GATE = 0,  // a name outside the table
    I = 1,
    H = 2,
    X = 3,
    Y = 4,
    Z = 5,
    X90 = 6,
    Y90 = 7,
    Z90 = 8,
    RX = 9,
    RY = 10,
    RZ = 11,
    P = 12,
    S = 13,
    SD = 14,
    T = 15,
    TD = 16,
    CNOT = 17,
    YCON = 18,
    ZCON = 19,
    CCX = 20,
    MEASURE = 21,
};

inline constexpr std::array<std::string_view, 22> gate_names = {
    "Invalid Gate", "I",  "H", "X",  "Y",  "Z",    "X90",  "Y90",  "Z90", "Rx",      "Ry",
    "Rz",           "P",  "S", "Sd", "T",  "Td",   "CNOT", "YCON", "ZCON", "CCX",   "MEASURE",
};

// The code whose name equals `name` exactly (case and length); 0 when none does.
inline int32_t gate_code_of(std::string_view name) {
    for (size_t code = 1; code < gate_names.size(); ++code) {
        if (gate_names[code] == name) return static_cast<int32_t>(code);
    }
    return INVALID_GATE;
}

// The name of a code; "Invalid Gate" for 0 and for codes outside the table.
inline std::string gate_name_of(int32_t code) {
    if (code <= 0 || static_cast<size_t>(code) >= gate_names.size()) return std::string(gate_names[0]);
    return std::string(gate_names[static_cast<size_t>(code)]);
}

// Codes 9 to 12 turn their angle (in degrees) into a rotation.
inline bool gate_uses_angle(int32_t code) { return code >= RX && code <= P; }

// The number of qubits a code acts on: 2 for the controlled gates, 3 for
// CCX, 1 for the rest (MEASURE included).
inline int gate_qubit_count(int32_t code) {
    if (code >= CNOT && code <= ZCON) return 2;
    if (code == CCX) return 3;
    return 1;
}

}  // namespace tessel
