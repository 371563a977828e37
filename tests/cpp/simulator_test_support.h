#pragma once

// Builders for circuits that the simulator tests hand to the engine directly.

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "model/circuit_model.h"
#include "simulator/state/amplitude.h"
#include "model/gate_set.h"
#include "simulator/kernels/wide_kernels.h"

namespace tessel::testing {

inline GateUnit gate(int32_t code, uint64_t q, double angle = no_angle) {
    GateUnit u;
    u.name = gate_name_of(code);
    u.code = code;
    u.qubit = q;
    u.angle = angle;
    return u;
}

inline GateUnit gate2(int32_t code, uint64_t q, uint64_t r) {
    GateUnit u = gate(code, q);
    u.qubit2 = r;
    u.qubit_count = 2;
    return u;
}

inline GateUnit gate3(int32_t code, uint64_t q, uint64_t r, uint64_t s) {
    GateUnit u = gate2(code, q, r);
    u.qubit3 = s;
    u.qubit_count = 3;
    return u;
}

inline GateUnit measure(uint64_t q, uint64_t clbit) {
    GateUnit u = gate(MEASURE, q);
    u.clbit = clbit;
    return u;
}

inline GateUnit when(GateUnit u, std::vector<uint64_t> bits, int32_t cmp, int32_t constant) {
    u.condition = Condition{std::move(bits), cmp, constant};
    return u;
}

// One unit per step: the engine runs units in order whatever the steps.
inline Circuit circuit(uint64_t qubits, uint64_t clbits, const std::vector<GateUnit>& units) {
    Circuit c;
    c.qubit_number = qubits;
    c.clbit_number = clbits;
    for (const GateUnit& u : units) {
        CircuitUnit step;
        step.units.push_back(u);
        step.qubit_sum = u.qubit_count;
        step.measure_count = u.code == MEASURE ? 1 : 0;
        c.layers.push_back(step);
    }
    c.circuit_number = c.layers.size();
    return c;
}

// Bit-for-bit equality of two vectors (memcmp on an empty vector's null
// data is undefined, so sizes are checked first).
template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), sizeof(T) * a.size()) == 0);
}

// 2^qubits amplitudes drawn from a normal distribution: no bit pattern is
// special, so any change to an amplitude's arithmetic shows.
inline std::vector<amplitude> random_amplitudes(unsigned qubits, unsigned seed) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> normal;
    std::vector<amplitude> state(size_t{1} << qubits);
    for (amplitude& a : state) a = {normal(random), normal(random)};
    return state;
}

// The kernel builds this processor runs, the widest first. Every result must
// have the same bits in each of them.
inline std::vector<gate_ops::KernelBuild> kernel_builds() {
    using gate_ops::KernelBuild;
    std::vector<KernelBuild> builds;
    for (KernelBuild build : {KernelBuild::avx512, KernelBuild::avx, KernelBuild::baseline}) {
        if (gate_ops::processor_runs(build)) builds.push_back(build);
    }
    return builds;
}

// Runs the kernels of `build` while it lives, and those that ran before after.
class InKernelBuild {
public:
    explicit InKernelBuild(gate_ops::KernelBuild build) : before_(gate_ops::kernel_build().exchange(build)) {}
    ~InKernelBuild() { gate_ops::kernel_build() = before_; }
    InKernelBuild(const InKernelBuild&) = delete;
    InKernelBuild& operator=(const InKernelBuild&) = delete;

private:
    gate_ops::KernelBuild before_;
};

}  // namespace tessel::testing
