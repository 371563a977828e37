#pragma once

// The arithmetic of each gate on one amplitude pair. x is the amplitude whose
// target bit is 0, y the one whose target bit is 1; each points at {re, im}.
// Every operation loads what it needs before storing, so it reads the old
// values only, and ops that change y alone never touch x.
//
// The formulas are fixed: results must agree bit for bit with the reference
// figures, so products are written out as (ac - bd) + i(ad + bc) and the
// constants are the rounded ones the figures were made with.

#include <cmath>

namespace tessel::gate_ops {

// H divides by this, not by sqrt(2) at full precision.
inline constexpr double sqrt2_divisor = 1.4142135624;
// 1 / 1.4142135624, the factor of T and Td.
inline constexpr double t_factor = 0.707106781173095;
// Angles in degrees become radians with pi to ten decimals.
inline constexpr double pi_rounded = 3.1415926532;

inline double radians(double degrees) { return (degrees * pi_rounded) / 180; }

struct Hadamard {
    void operator()(double* x, double* y) const {
        const double xr = x[0], xi = x[1], yr = y[0], yi = y[1];
        x[0] = (xr + yr) / sqrt2_divisor;
        x[1] = (xi + yi) / sqrt2_divisor;
        y[0] = (xr - yr) / sqrt2_divisor;
        y[1] = (xi - yi) / sqrt2_divisor;
    }
};

// X, CNOT and CCX.
struct Swap {
    void operator()(double* x, double* y) const {
        const double xr = x[0], xi = x[1];
        x[0] = y[0];
        x[1] = y[1];
        y[0] = xr;
        y[1] = xi;
    }
};

// [[0, -i], [i, 0]]: x' = -i*y, y' = i*x.
struct PauliY {
    void operator()(double* x, double* y) const {
        const double xr = x[0], xi = x[1], yr = y[0], yi = y[1];
        x[0] = yi;
        x[1] = -yr;
        y[0] = -xi;
        y[1] = xr;
    }
};

// The real matrix [[0, -1], [1, 0]] of YCON: (x, y) -> (-y, x).
struct RealY {
    void operator()(double* x, double* y) const {
        const double xr = x[0], xi = x[1], yr = y[0], yi = y[1];
        x[0] = -yr;
        x[1] = -yi;
        y[0] = xr;
        y[1] = xi;
    }
};

// Z and ZCON: y' = -y.
struct NegateUpper {
    void operator()(double*, double* y) const {
        y[0] = -y[0];
        y[1] = -y[1];
    }
};

// 1/2 [[1+i, 1-i], [1-i, 1+i]].
struct HalfX {
    void operator()(double* x, double* y) const {
        const double xr = x[0], xi = x[1], yr = y[0], yi = y[1];
        x[0] = 0.5 * ((xr - xi) + (yr + yi));
        x[1] = 0.5 * ((xi + xr) + (yi - yr));
        y[0] = 0.5 * ((xr + xi) + (yr - yi));
        y[1] = 0.5 * ((xi - xr) + (yi + yr));
    }
};

// 1/2 [[1+i, -1-i], [1+i, 1+i]].
struct HalfY {
    void operator()(double* x, double* y) const {
        const double xr = x[0], xi = x[1], yr = y[0], yi = y[1];
        x[0] = 0.5 * ((xr - xi) + (yi - yr));
        x[1] = 0.5 * ((xi + xr) - (yi + yr));
        y[0] = 0.5 * ((xr - xi) + (yr - yi));
        y[1] = 0.5 * ((xi + xr) + (yi + yr));
    }
};

// S and Z90: y' = i*y.
struct PhaseI {
    void operator()(double*, double* y) const {
        const double yr = y[0], yi = y[1];
        y[0] = -yi;
        y[1] = yr;
    }
};

// Sd: y' = -i*y.
struct PhaseMinusI {
    void operator()(double*, double* y) const {
        const double yr = y[0], yi = y[1];
        y[0] = yi;
        y[1] = -yr;
    }
};

// T: y' = c(1+i) y.
struct PhaseT {
    void operator()(double*, double* y) const {
        const double re = y[0], im = y[1];
        y[0] = t_factor * re - t_factor * im;
        y[1] = t_factor * re + t_factor * im;
    }
};

// Td: y' = c(1-i) y.
struct PhaseTd {
    void operator()(double*, double* y) const {
        const double re = y[0], im = y[1];
        y[0] = t_factor * re + t_factor * im;
        y[1] = t_factor * im - t_factor * re;
    }
};

// P: y' = (cos t + i sin t) y.
struct PhaseUpper {
    double re, im;
    explicit PhaseUpper(double theta) : re(std::cos(theta)), im(std::sin(theta)) {}
    void operator()(double*, double* y) const {
        const double yr = y[0], yi = y[1];
        y[0] = re * yr - im * yi;
        y[1] = re * yi + im * yr;
    }
};

// Rz: x' = e^(-i t/2) x, y' = e^(i t/2) y.
struct Diagonal {
    double r0, i0, r1, i1;
    explicit Diagonal(double theta) {
        const double half = theta / 2;
        r0 = std::cos(-half);
        i0 = std::sin(-half);
        r1 = std::cos(half);
        i1 = std::sin(half);
    }
    void operator()(double* x, double* y) const {
        const double xr = x[0], xi = x[1], yr = y[0], yi = y[1];
        x[0] = r0 * xr - i0 * xi;
        x[1] = r0 * xi + i0 * xr;
        y[0] = r1 * yr - i1 * yi;
        y[1] = r1 * yi + i1 * yr;
    }
};

// A general 2x2 complex matrix, row-major {re, im} entries.
struct Matrix2 {
    double m[8];
    void operator()(double* x, double* y) const {
        const double xr = x[0], xi = x[1], yr = y[0], yi = y[1];
        x[0] = (m[0] * xr - m[1] * xi) + (m[2] * yr - m[3] * yi);
        x[1] = (m[0] * xi + m[1] * xr) + (m[2] * yi + m[3] * yr);
        y[0] = (m[4] * xr - m[5] * xi) + (m[6] * yr - m[7] * yi);
        y[1] = (m[4] * xi + m[5] * xr) + (m[6] * yi + m[7] * yr);
    }
};

// [[cos t/2, -i sin t/2], [-i sin t/2, cos t/2]].
inline Matrix2 rotation_x(double theta) {
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    return Matrix2{{c, 0.0, 0.0, -s, 0.0, -s, c, 0.0}};
}

// [[cos t/2, -sin t/2], [sin t/2, cos t/2]].
inline Matrix2 rotation_y(double theta) {
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    return Matrix2{{c, 0.0, -s, 0.0, s, 0.0, c, 0.0}};
}

}  // namespace tessel::gate_ops
