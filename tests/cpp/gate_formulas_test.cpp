// The pair arithmetic, computed two lanes at a time, against each gate's
// formula written out on scalars: the bits must be identical.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "simulator/kernels/gate_ops.h"
#include "simulator_test_support.h"

// The eight-lane loops are instantiated here too, for this file's (baseline)
// instruction set; their vectors never cross a call.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tessel {
namespace {

using Written = std::function<void(double, double, double, double, double*)>;  // xr xi yr yi -> out[4]
using Lanes = std::function<void(double*, double*)>;

constexpr double d = 1.4142135624;
constexpr double c = 0.707106781173095;
const double sample_theta = gate_ops::radians(-123.25);
// Angles of 0 and -0 make entries of -0.0 (-sin 0, sin -0), whose signs reach
// the results through products of zeros.
const double thetas[] = {sample_theta, 0.0, -0.0};

// (a + ib)(re + i im)
void product(double a, double b, double re, double im, double* out) {
    out[0] = a * re - b * im;
    out[1] = a * im + b * re;
}

struct Formula {
    std::string name;
    Written written;
    Lanes lanes;
};

std::vector<Formula> formulas(double theta) {
    using namespace gate_ops;
    const double ct = std::cos(theta), st = std::sin(theta);
    const double ch = std::cos(theta / 2), sh = std::sin(theta / 2);
    // (m00 x + m01 y, m10 x + m11 y) with each product written out.
    auto matrix = [](std::vector<double> m) {
        return [m](double xr, double xi, double yr, double yi, double* o) {
            double p[2], q[2];
            product(m[0], m[1], xr, xi, p);
            product(m[2], m[3], yr, yi, q);
            o[0] = p[0] + q[0], o[1] = p[1] + q[1];
            product(m[4], m[5], xr, xi, p);
            product(m[6], m[7], yr, yi, q);
            o[2] = p[0] + q[0], o[3] = p[1] + q[1];
        };
    };
    return {
        {"H", [](double xr, double xi, double yr, double yi, double* o) {
             o[0] = (xr + yr) / d, o[1] = (xi + yi) / d, o[2] = (xr - yr) / d, o[3] = (xi - yi) / d;
         }, Hadamard{}},
        {"X", [](double xr, double xi, double yr, double yi, double* o) { o[0] = yr, o[1] = yi, o[2] = xr, o[3] = xi; },
         Swap{}},
        {"Y", [](double xr, double xi, double yr, double yi, double* o) { o[0] = yi, o[1] = -yr, o[2] = -xi, o[3] = xr; },
         PauliY{}},
        {"YCON", [](double xr, double xi, double yr, double yi, double* o) { o[0] = -yr, o[1] = -yi, o[2] = xr, o[3] = xi; },
         RealY{}},
        {"Z", [](double xr, double xi, double yr, double yi, double* o) { o[0] = xr, o[1] = xi, o[2] = -yr, o[3] = -yi; },
         NegateUpper{}},
        {"X90", [](double xr, double xi, double yr, double yi, double* o) {
             o[0] = 0.5 * ((xr - xi) + (yr + yi)), o[1] = 0.5 * ((xi + xr) + (yi - yr));
             o[2] = 0.5 * ((xr + xi) + (yr - yi)), o[3] = 0.5 * ((xi - xr) + (yi + yr));
         }, HalfX{}},
        {"Y90", [](double xr, double xi, double yr, double yi, double* o) {
             o[0] = 0.5 * ((xr - xi) + (yi - yr)), o[1] = 0.5 * ((xi + xr) - (yi + yr));
             o[2] = 0.5 * ((xr - xi) + (yr - yi)), o[3] = 0.5 * ((xi + xr) + (yi + yr));
         }, HalfY{}},
        {"S", [](double xr, double xi, double yr, double yi, double* o) { o[0] = xr, o[1] = xi, o[2] = -yi, o[3] = yr; },
         PhaseI{}},
        {"Sd", [](double xr, double xi, double yr, double yi, double* o) { o[0] = xr, o[1] = xi, o[2] = yi, o[3] = -yr; },
         PhaseMinusI{}},
        {"T", [](double xr, double xi, double yr, double yi, double* o) {
             o[0] = xr, o[1] = xi, o[2] = c * yr - c * yi, o[3] = c * yr + c * yi;
         }, PhaseT{}},
        {"Td", [](double xr, double xi, double yr, double yi, double* o) {
             o[0] = xr, o[1] = xi, o[2] = c * yr + c * yi, o[3] = c * yi - c * yr;
         }, PhaseTd{}},
        {"P", [=](double xr, double xi, double yr, double yi, double* o) {
             o[0] = xr, o[1] = xi;
             product(ct, st, yr, yi, o + 2);
         }, PhaseUpper(theta)},
        {"Rz", [=](double xr, double xi, double yr, double yi, double* o) {
             product(std::cos(-(theta / 2)), std::sin(-(theta / 2)), xr, xi, o);
             product(ch, sh, yr, yi, o + 2);
         }, Diagonal(theta)},
        {"Rx", matrix({ch, 0, 0, -sh, 0, -sh, ch, 0}), rotation_x(theta)},
        {"Ry", matrix({ch, 0, -sh, 0, sh, 0, ch, 0}), rotation_y(theta)},
    };
}

void expect_same_bits(const Formula& f, const double (&in)[4], double angle) {
    double want[4];
    f.written(in[0], in[1], in[2], in[3], want);
    double got[4];
    std::memcpy(got, in, sizeof got);
    f.lanes(got, got + 2);
    EXPECT_EQ(std::memcmp(got, want, sizeof got), 0)
        << f.name << "(" << angle << ") on " << in[0] << " " << in[1] << " " << in[2] << " " << in[3];
}

TEST(GateFormulas, LanesGiveTheBitsOfTheWrittenFormulas) {
    // Every combination of signed zeros, subnormals and units, where
    // cancellations decide the sign of a zero; then random values.
    const double specials[] = {0.0, -0.0, 1e-310, -1e-310, 1.0, -1.0};
    std::mt19937_64 rng(99);
    std::normal_distribution<double> normal;
    for (double angle : thetas) {
        for (const Formula& f : formulas(angle)) {
            for (double xr : specials)
                for (double xi : specials)
                    for (double yr : specials)
                        for (double yi : specials) expect_same_bits(f, {xr, xi, yr, yi}, angle);
            for (int trial = 0; trial < 2000; ++trial) {
                expect_same_bits(f, {normal(rng), normal(rng), normal(rng), normal(rng)}, angle);
            }
        }
    }
}

// Calls f(LaneWidth<V>{}, width) for every vector width the kernels are built
// with. The loops f runs are built here for the baseline instruction set,
// while the op's own calls run the build the processor picked.
template <class V>
struct LaneWidth {
    using type = V;
};
template <class F>
void for_each_lane_width(const F& f) {
    f(LaneWidth<gate_ops::lanes2>{}, 2);
    f(LaneWidth<gate_ops::lanes4>{}, 4);
    f(LaneWidth<gate_ops::lanes8>{}, 8);
}

template <class Op>
void expect_runs_match_pairs(const Op& op, const std::string& name) {
    // The run kernels against the single-pair call, with every tail length.
    std::mt19937_64 rng(4);
    std::normal_distribution<double> normal;
    const double specials[] = {0.0, -0.0, 1e-310, -1e-310, 1.0, -1.0};
    for (uint64_t count = 1; count <= 11; ++count) {
        std::vector<double> start(4 * count);
        for (size_t i = 0; i < start.size(); ++i) start[i] = i % 3 ? normal(rng) : specials[rng() % 6];
        // x amplitudes in the first half, y amplitudes in the second.
        std::vector<double> want = start, got = start;
        for (uint64_t k = 0; k < count; ++k) op(&want[2 * k], &want[2 * count + 2 * k]);
        op.contiguous(got.data(), got.data() + 2 * count, count);
        EXPECT_EQ(std::memcmp(got.data(), want.data(), 8 * got.size()), 0) << name << " contiguous " << count;
        for_each_lane_width([&](auto lanes, int width) {
            got = start;
            gate_ops::contiguous_in_lanes<typename decltype(lanes)::type>(op, got.data(), got.data() + 2 * count, count);
            EXPECT_EQ(std::memcmp(got.data(), want.data(), 8 * got.size()), 0)
                << name << " in " << width << " lanes, " << count;
        });
    }
    // x, y, x, y, ..., walked in parts (with pairs left over after the
    // parts, and too few pairs for them), and in the cache's order.
    for (uint64_t count = 1; count <= 37; ++count) {
        std::vector<double> start(4 * count);
        for (size_t i = 0; i < start.size(); ++i) start[i] = i % 3 ? normal(rng) : specials[rng() % 6];
        std::vector<double> want = start;
        for (uint64_t k = 0; k < count; ++k) op(&want[4 * k], &want[4 * k + 2]);
        for (bool resident : {false, true}) {
            std::vector<double> got = start;
            op.adjacent(got.data(), count, resident);
            EXPECT_EQ(std::memcmp(got.data(), want.data(), 8 * got.size()), 0)
                << name << " adjacent " << count << (resident ? ", resident" : "");
        }
        for_each_lane_width([&](auto lanes, int width) {
            std::vector<double> got = start;
            gate_ops::adjacent_in_lanes<typename decltype(lanes)::type, false>(op, got.data(), count);
            EXPECT_EQ(std::memcmp(got.data(), want.data(), 8 * got.size()), 0)
                << name << " in " << width << " lanes, adjacent " << count;
            got = start;
            gate_ops::adjacent_in_lanes<typename decltype(lanes)::type, true>(op, got.data(), count);
            EXPECT_EQ(std::memcmp(got.data(), want.data(), 8 * got.size()), 0)
                << name << " in " << width << " lanes, adjacent " << count << ", resident";
        });
    }
    // Short runs: x0 .. x(run-1), y0 .. y(run-1), then the next run, right
    // after it or a run's width further on; odd numbers of runs as well,
    // since runs of two pairs go two at a time.
    for (uint64_t run : {1, 2, 4, 8, 16}) {
        for (uint64_t stride : {4 * run, 8 * run}) {
            for (uint64_t runs = 1; runs <= 11; ++runs) {
                std::vector<double> start(stride * runs);
                for (size_t i = 0; i < start.size(); ++i) start[i] = i % 3 ? normal(rng) : specials[rng() % 6];
                std::vector<double> want = start;
                for (uint64_t r = 0; r < runs; ++r) {
                    for (uint64_t k = 0; k < run; ++k) op(&want[stride * r + 2 * k], &want[stride * r + 2 * run + 2 * k]);
                }
                const std::string shape =
                    " runs of " + std::to_string(run) + " x" + std::to_string(runs) + " every " + std::to_string(stride);
                for (bool resident : {false, true}) {
                    std::vector<double> got = start;
                    op.short_runs(got.data(), run, runs, stride, resident);
                    EXPECT_EQ(std::memcmp(got.data(), want.data(), 8 * got.size()), 0)
                        << name << shape << (resident ? ", resident" : "");
                }
                for_each_lane_width([&](auto lanes, int width) {
                    std::vector<double> got = start;
                    gate_ops::short_runs_in_lanes<typename decltype(lanes)::type, false>(op, got.data(), run, runs,
                                                                                         stride);
                    EXPECT_EQ(std::memcmp(got.data(), want.data(), 8 * got.size()), 0)
                        << name << " in " << width << " lanes," << shape;
                    got = start;
                    gate_ops::short_runs_in_lanes<typename decltype(lanes)::type, true>(op, got.data(), run, runs,
                                                                                        stride);
                    EXPECT_EQ(std::memcmp(got.data(), want.data(), 8 * got.size()), 0)
                        << name << " in " << width << " lanes," << shape << ", resident";
                });
            }
        }
    }
}

TEST(GateFormulas, RunsGiveTheBitsOfSinglePairs) {
    using namespace gate_ops;
    // Every build the processor runs, whichever it runs by default.
    for (KernelBuild build : testing::kernel_builds()) {
        const testing::InKernelBuild in_build(build);
        const std::string in = std::string(" (") + kernel_build_name(build) + ")";
        expect_runs_match_pairs(Hadamard{}, std::string("H") + in);
        expect_runs_match_pairs(Swap{}, std::string("X") + in);
        expect_runs_match_pairs(PauliY{}, std::string("Y") + in);
        expect_runs_match_pairs(RealY{}, std::string("YCON") + in);
        expect_runs_match_pairs(NegateUpper{}, std::string("Z") + in);
        expect_runs_match_pairs(HalfX{}, std::string("X90") + in);
        expect_runs_match_pairs(HalfY{}, std::string("Y90") + in);
        expect_runs_match_pairs(PhaseI{}, std::string("S") + in);
        expect_runs_match_pairs(PhaseMinusI{}, std::string("Sd") + in);
        expect_runs_match_pairs(PhaseT{}, std::string("T") + in);
        expect_runs_match_pairs(PhaseTd{}, std::string("Td") + in);
        expect_runs_match_pairs(PhaseUpper(sample_theta), std::string("P") + in);
        expect_runs_match_pairs(Diagonal(sample_theta), std::string("Rz") + in);
        expect_runs_match_pairs(rotation_x(sample_theta), std::string("Rx") + in);
        expect_runs_match_pairs(rotation_y(sample_theta), std::string("Ry") + in);
    }
}

// Eight lanes at a time, as the AVX-512 kernels divide.
__attribute__((target("avx512f"))) void divide_in_eight_lanes(std::vector<double>& values) {
    for (size_t i = 0; i + 8 <= values.size(); i += 8) {
        gate_ops::lanes8 quotients;
        gate_ops::divide_by_sqrt2_divisor(gate_ops::load<gate_ops::lanes8>(&values[i]), quotients);
        gate_ops::store(&values[i], quotients);
    }
}

TEST(GateFormulas, HadamardsQuotientsInEightLanesAreTheDivisionsBits) {
    if (!__builtin_cpu_supports("avx512f")) GTEST_SKIP() << "no AVX-512";
    // Every binade the reciprocal path takes and its edges, quotients next
    // to a midpoint between two doubles (where a rounding error would show),
    // and what must be divided: zeros, subnormals, the extremes, infinities
    // and NaNs.
    std::mt19937_64 rng(22);
    std::vector<double> values;
    for (int exponent = -1074; exponent <= 1023; ++exponent) {
        for (int k = 0; k < 64; ++k) {
            const double significand = 1.0 + static_cast<double>(rng() >> 12) * 0x1p-52;
            values.push_back(std::ldexp(k % 2 ? significand : -significand, exponent));
        }
        values.push_back(std::ldexp(1.0, exponent));
    }
    for (int k = 0; k < 200000; ++k) {
        const double q =
            std::ldexp(1.0 + static_cast<double>(rng() >> 12) * 0x1p-52, static_cast<int>(rng() % 64) - 32);
        const long double midpoint = (static_cast<long double>(q) + std::nextafter(q, 2 * q)) / 2;
        double x = static_cast<double>(midpoint * static_cast<long double>(d));
        for (int step = 0; step < 3; ++step, x = std::nextafter(x, 0.0)) values.push_back(x);
    }
    values.insert(values.end(), {0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, 0x1p-900, 0x1p+900,
                                 std::nextafter(0x1p-900, 0.0), std::nextafter(0x1p+900, INFINITY),
                                 1.7976931348623157e308, INFINITY, -INFINITY, NAN});
    while (values.size() % 8 != 0) values.push_back(1.0);
    std::vector<double> got = values;
    divide_in_eight_lanes(got);
    size_t mismatches = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        const double want = values[i] / d;
        if (std::memcmp(&got[i], &want, sizeof want) != 0 && !(std::isnan(got[i]) && std::isnan(want))) {
            if (++mismatches <= 5) {
                ADD_FAILURE() << std::hexfloat << values[i] << " / d: " << got[i] << ", not " << want;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace tessel
