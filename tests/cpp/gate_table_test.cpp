/*
 * Pins the gate table and the figures of the gate kernels to fixed values. The table tests look
 * names and codes up in both directions and check arity and angle use for codes 1 to 21. The
 * figure tests build a unit with the gate helpers, send it with a small state through after, which
 * runs apply_gate on a copy, and look at the amplitudes that come back. Those comparisons are
 * exact except in the half-turn test, so a changed constant shows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "simulator/kernels/gate_application.h"
#include "model/gate_set.h"
#include "simulator_test_support.h"

namespace tessel {
namespace {

using testing::gate;
using testing::gate2;

TEST(GateTable, CodesAndNamesMatchExactly) {
    const std::vector<std::pair<const char*, int32_t>> table = {
        {"I", 1},     {"H", 2},   {"X", 3},     {"Y", 4},     {"Z", 5},     {"X90", 6},   {"Y90", 7},
        {"Z90", 8},   {"Rx", 9},  {"Ry", 10},   {"Rz", 11},   {"P", 12},    {"S", 13},    {"Sd", 14},
        {"T", 15},    {"Td", 16}, {"CNOT", 17}, {"YCON", 18}, {"ZCON", 19}, {"CCX", 20},  {"MEASURE", 21},
    };
    for (const auto& [name, code] : table) {
        EXPECT_EQ(gate_code_of(name), code) << name;
        EXPECT_EQ(gate_name_of(code), name);
    }
    // Near misses: lookup minds case, trims no space and knows no aliases, and the fallback name
    // has no code of its own.
    for (const char* unknown : {"cnot", "CX", "Sdg", "", "RX", "Rx ", "measure", "Invalid Gate"}) {
        EXPECT_EQ(gate_code_of(unknown), INVALID_GATE) << unknown;
    }
    EXPECT_EQ(gate_name_of(12), "P");
    for (int32_t code : {0, -1, 22, 1000}) EXPECT_EQ(gate_name_of(code), "Invalid Gate") << code;
}

TEST(GateTable, ArityAndAngles) {
    for (int32_t code = 1; code <= 21; ++code) {
        // Codes 17 to 19 take two qubits and 20 takes three; MEASURE, 21, falls through to one.
        const int expected = code == CCX ? 3 : (code >= CNOT && code <= ZCON) ? 2 : 1;
        EXPECT_EQ(gate_qubit_count(code), expected) << code;
        EXPECT_EQ(gate_uses_angle(code), code >= RX && code <= P) << code;
    }
}

// The state comes by value, so callers can reuse theirs. Its size must be a power of two: 4
// amplitudes give 2 qubits.
std::vector<amplitude> after(const GateUnit& unit, std::vector<amplitude> state) {
    apply_gate(state.data(), static_cast<unsigned>(std::log2(state.size())), unit);
    return state;
}

TEST(GateFigures, HadamardDividesByTheRoundedSquareRoot) {
    const auto s = after(gate(H, 0), {1.0, 0.0});
    EXPECT_EQ(s[0], amplitude(0.707106781173095, 0.0));
    EXPECT_EQ(s[1], amplitude(0.707106781173095, 0.0));
    EXPECT_NE(s[0].real(), 1 / std::sqrt(2.0));
    EXPECT_EQ(std::norm(s[0]), 0.4999999999809753);
}

TEST(GateFigures, RotationsUseRoundedPi) {
    const auto rx = after(gate(RX, 0, 180.0), {1.0, 0.0});
    // Half the angle is 1.5707963266, short of pi/2 by about 1.95e-10, and the cosine shows that
    // gap.
    EXPECT_EQ(rx[0].real(), 1.9489660458081725e-10);
    EXPECT_EQ(rx[1], amplitude(0.0, -1.0));
    const auto ry = after(gate(RY, 0, 180.0), {1.0, 0.0});
    EXPECT_EQ(ry[0].real(), 1.9489660458081725e-10);
    EXPECT_EQ(ry[1].real(), 1.0);
}

TEST(GateFigures, PhaseGatesUseTheirFormulas) {
    const amplitude a(0.6, -0.3), b(0.25, 0.5);
    const double c = 0.707106781173095;
    EXPECT_EQ(after(gate(T, 0), {a, b})[1], amplitude(c * 0.25 - c * 0.5, c * 0.25 + c * 0.5));
    EXPECT_EQ(after(gate(TD, 0), {a, b})[1], amplitude(c * 0.25 + c * 0.5, c * 0.5 - c * 0.25));
    for (int32_t code : {Z90, S}) EXPECT_EQ(after(gate(code, 0), {a, b})[1], amplitude(-0.5, 0.25));
    EXPECT_EQ(after(gate(SD, 0), {a, b})[1], amplitude(0.5, -0.25));
    // The amplitude for 0 stays as it was; 33.0 matters to P alone.
    for (int32_t code : {T, TD, Z90, S, SD, P, Z}) EXPECT_EQ(after(gate(code, 0, 33.0), {a, b})[0], a) << code;
    const double theta = 90.0 * 3.1415926532 / 180;
    const auto rz = after(gate(RZ, 0, 90.0), {a, b});
    // RZ turns both amplitudes, the one for 0 by minus half the angle.
    const double c0 = std::cos(-theta / 2), s0 = std::sin(-theta / 2);
    EXPECT_EQ(rz[0], amplitude(c0 * 0.6 - s0 * -0.3, c0 * -0.3 + s0 * 0.6));
}

TEST(GateFigures, YAndYconAreDifferentOperations) {
    const amplitude a(0.6, -0.3), b(0.25, 0.5);
    const auto y = after(gate(Y, 0), {a, b});
    EXPECT_EQ(y[0], amplitude(0.5, -0.25));  // -i b
    EXPECT_EQ(y[1], amplitude(0.3, 0.6));    // i a
    // Control (qubit 0) set: the target pair sits at indices 2 and 3.
    const auto ycon = after(gate2(YCON, 0, 1), {0.0, 0.0, a, b});
    EXPECT_EQ(ycon[2], -b);
    EXPECT_EQ(ycon[3], a);
}

TEST(GateFigures, HalfTurnsSquareToTheirPaulis) {
    // 0.45 and 0.0625 are the squares already used, so the state has norm 1.
    const std::vector<amplitude> start = {amplitude(0.6, -0.3), amplitude(0.25, std::sqrt(1 - 0.45 - 0.0625))};
    for (auto [half, full] : {std::pair{X90, X}, std::pair{Y90, Y}}) {
        const auto twice = after(gate(half, 0), after(gate(half, 0), start));
        const auto once = after(gate(full, 0), start);
        for (size_t j = 0; j < 2; ++j) {
            // Two passes round twice, hence the tolerance. Comparing both parts makes a global
            // phase count as a difference.
            EXPECT_NEAR(twice[j].real(), once[j].real(), 1e-15) << half;
            EXPECT_NEAR(twice[j].imag(), once[j].imag(), 1e-15) << half;
        }
    }
}

}  // namespace
}  // namespace tessel
