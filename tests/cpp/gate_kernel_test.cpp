// Every kernel against a dense matrix built from the gate's 2x2 matrix, on
// random states and every placement of its qubits.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "simulator/kernels/gate_application.h"
#include "model/gate_set.h"
#include "simulator_test_support.h"

namespace tessel {
namespace {

using cplx = std::complex<double>;
using Matrix = std::array<std::array<cplx, 2>, 2>;

// The constants are deliberately short of full precision. With the exact square root of 2, c would
// move by about 1.3e-11, and with the exact pi, 37.5 degrees would move by about 8e-11, both more
// than the 1e-12 that expect_close allows. Controlled gates share the matrix of their target
// operation, since dense_apply handles the controls.
Matrix matrix_of(int32_t code, double degrees) {
    const double c = 1 / 1.4142135624;
    const double t = degrees * 3.1415926532 / 180;
    const cplx i(0, 1);
    switch (code) {
        case I: return {{{1, 0}, {0, 1}}};
        case H: return {{{c, c}, {c, -c}}};
        case X: case CNOT: case CCX: return {{{0, 1}, {1, 0}}};
        case Y: return {{{0, -i}, {i, 0}}};
        case Z: case ZCON: return {{{1, 0}, {0, -1}}};
        case X90: return {{{0.5 * (1. + i), 0.5 * (1. - i)}, {0.5 * (1. - i), 0.5 * (1. + i)}}};
        case Y90: return {{{0.5 * (1. + i), 0.5 * (-1. - i)}, {0.5 * (1. + i), 0.5 * (1. + i)}}};
        case Z90: case S: return {{{1, 0}, {0, i}}};
        case RX: return {{{std::cos(t / 2), -i * std::sin(t / 2)}, {-i * std::sin(t / 2), std::cos(t / 2)}}};
        case RY: return {{{std::cos(t / 2), -std::sin(t / 2)}, {std::sin(t / 2), std::cos(t / 2)}}};
        case RZ: return {{{std::exp(-i * t / 2.), 0}, {0, std::exp(i * t / 2.)}}};
        case P: return {{{1, 0}, {0, std::exp(i * t)}}};
        case SD: return {{{1, 0}, {0, -i}}};
        case T: return {{{1, 0}, {0, c * (1. + i)}}};
        case TD: return {{{1, 0}, {0, c * (1. - i)}}};
        case YCON: return {{{0, -1}, {1, 0}}};
        // ADD_FAILURE does not stop the test: the caller goes on with an all-zero matrix.
        default: ADD_FAILURE() << "no matrix for " << code; return {};
    }
}

// Applies the 2x2 matrix to the target where every control bit is 1, as a
// dense 2^n x 2^n matrix product.
std::vector<cplx> dense_apply(const std::vector<cplx>& state, unsigned n, const Matrix& m,
                              const std::vector<unsigned>& controls, unsigned target) {
    // Qubit 0 is the highest bit of an index, so with n = 4 qubit 2 is bit 1. Take control 0,
    // target 2 and column 10 (binary 1010): the control bit is 1, zero = 8 and one = 10, so the
    // column gets m[0][1] in row 8 and m[1][1] in row 10.
    const size_t size = state.size();
    std::vector<std::vector<cplx>> full(size, std::vector<cplx>(size));
    const auto bit = [n](size_t index, unsigned qubit) { return (index >> (n - 1 - qubit)) & 1; };
    for (size_t col = 0; col < size; ++col) {
        bool on = true;
        for (unsigned q : controls) on = on && bit(col, q);
        if (!on) {
            // A column with some control at 0 is an identity column, which leaves that amplitude
            // as it was.
            full[col][col] = 1;
            continue;
        }
        const size_t zero = col & ~(size_t{1} << (n - 1 - target));
        const size_t one = zero | (size_t{1} << (n - 1 - target));
        full[zero][col] = m[0][bit(col, target)];
        full[one][col] = m[1][bit(col, target)];
    }
    std::vector<cplx> out(size);
    for (size_t row = 0; row < size; ++row) {
        for (size_t col = 0; col < size; ++col) out[row] += full[row][col] * state[col];
    }
    return out;
}

// The state is not normalized. Gates are linear, so the comparison holds for any amplitudes.
std::vector<cplx> random_state(std::mt19937_64& rng, size_t size) {
    std::normal_distribution<double> normal;
    std::vector<cplx> s(size);
    for (auto& a : s) a = cplx(normal(rng), normal(rng));
    return s;
}

void expect_close(const std::vector<cplx>& got, const std::vector<cplx>& want, const std::string& what) {
    // A size mismatch leaves only this helper, before the loop could index past the end of the
    // shorter vector.
    ASSERT_EQ(got.size(), want.size());
    for (size_t j = 0; j < got.size(); ++j) {
        // A tolerance, not equality: the dense product adds and rounds in a different order from
        // the kernels.
        EXPECT_NEAR(got[j].real(), want[j].real(), 1e-12) << what << " index " << j;
        EXPECT_NEAR(got[j].imag(), want[j].imag(), 1e-12) << what << " index " << j;
    }
}

TEST(GateKernels, MatchDenseMatricesOnEveryPlacement) {
    std::mt19937_64 rng(7);
    const unsigned n = 4;
    // This relies on the unitary gate codes being consecutive and ending just below MEASURE. A
    // code added in that range needs a case in matrix_of, or the test fails there.
    for (int32_t code = I; code < MEASURE; ++code) {
        const double degrees = gate_uses_angle(code) ? 37.5 : no_angle;
        const Matrix m = matrix_of(code, degrees);
        const int arity = gate_qubit_count(code);
        for (unsigned a = 0; a < n; ++a) {
            for (unsigned b = 0; b < n; ++b) {
                for (unsigned c = 0; c < n; ++c) {
                    // A gate's qubits must be distinct.
                    if ((arity >= 2 && b == a) || (arity == 3 && (c == a || c == b))) continue;
                    // Loops a gate has no use for run once, at 0. That leaves 4 placements for one
                    // qubit, 12 for two and 24 for three.
                    if ((arity < 2 && b > 0) || (arity < 3 && c > 0)) continue;
                    GateUnit u = arity == 1   ? testing::gate(code, a, degrees)
                                 : arity == 2 ? testing::gate2(code, a, b)
                                              : testing::gate3(code, a, b, c);
                    // The controls and target must follow the argument order of gate2 and gate3
                    // above: controls first, target last.
                    const std::vector<unsigned> controls = arity == 1 ? std::vector<unsigned>{}
                                                           : arity == 2 ? std::vector<unsigned>{a}
                                                                        : std::vector<unsigned>{a, b};
                    const unsigned target = arity == 1 ? a : arity == 2 ? b : c;
                    const std::vector<cplx> start = random_state(rng, size_t{1} << n);
                    // apply_gate works in place, so start stays untouched as the input of the
                    // dense product.
                    std::vector<amplitude> state = start;
                    apply_gate(state.data(), n, u);
                    expect_close(state, dense_apply(start, n, m, controls, target),
                                 gate_name_of(code) + " on " + std::to_string(a) + std::to_string(b) +
                                     std::to_string(c));
                }
            }
        }
    }
}

TEST(GateKernels, SelectionRestrictsTheGateToMatchingIndices) {
    // H on qubit 2 of 4, only where qubit 0 (position 3) is 1 and qubit 3
    // (position 0) is 0: a control on 0 and an anti-control on 3.
    std::mt19937_64 rng(11);
    const unsigned n = 4;
    const std::vector<cplx> start = random_state(rng, 16);
    std::vector<amplitude> state = start;
    // The pattern holds the wanted bit values at their positions: bit 3 set and bit 0 clear give
    // 8. Only indices 8, 10, 12 and 14 match.
    const uint64_t pattern = uint64_t{1} << 3;
    apply_gate(state.data(), n, testing::gate(H, 2), AmplitudeSelection{{3, 0}, &pattern, 1});
    const double c = 1 / 1.4142135624;
    const Matrix h = {{{c, c}, {c, -c}}};
    // The gate is applied everywhere here, yet its selected rows are still the right reference.
    // The target is bit 1, which the selection does not test, so both halves of a pair, such as 8
    // and 10, are selected together.
    const std::vector<cplx> full = dense_apply(start, n, h, {}, 2);
    for (size_t j = 0; j < 16; ++j) {
        const bool selected = ((j >> 3) & 1) == 1 && (j & 1) == 0;
        const cplx want = selected ? full[j] : start[j];
        EXPECT_NEAR(state[j].real(), want.real(), 1e-12) << j;
        EXPECT_NEAR(state[j].imag(), want.imag(), 1e-12) << j;
        // Unselected amplitudes must be equal, not just close: a kernel that rewrote them with a
        // tiny rounding error would pass the checks above.
        if (!selected) {
            EXPECT_EQ(state[j], start[j]) << j;
        }
    }
}

}  // namespace
}  // namespace tessel
