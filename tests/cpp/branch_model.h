/*
 * Keeps a list of state vectors in branches_ and reads results from them after the circuit has
 * run. run() walks the layers in order and hands each gate to run_unit, which changes the
 * amplitudes through apply and each_pair, or doubles the list at a measurement. Call run() once
 * and before reading results, because a second call would go on from the branches and measured
 * qubits the first one left.
 */
#pragma once

// The simulator written the plain way, for comparison: one state vector per
// measurement history (a branch), each gate applied to every branch, or to the
// branches whose classical bits satisfy its condition, by a loop over every
// index. It shares only the per-pair arithmetic with the engine.

#include <cmath>
#include <complex>
#include <exception>
#include <unordered_set>
#include <vector>

#include "model/circuit_model.h"
#include "simulator/kernels/gate_ops.h"
#include "model/gate_set.h"

namespace tessel::testing {

class BranchModel {
public:
    // Starts with one branch, all of its weight on index 0 and all classical bits 0, so a
    // condition on a bit not yet written reads 0.
    explicit BranchModel(const Circuit& circuit) : circuit_(circuit), n_(static_cast<unsigned>(circuit.qubit_number)) {
        Branch b;
        b.state.assign(size_t{1} << n_, 0.0);
        b.state[0] = 1.0;
        b.clbits.assign(circuit.clbit_number, 0);
        branches_.push_back(std::move(b));
    }

    // Throws a plain std::exception where the engine must refuse.
    void run() {
        for (const CircuitUnit& step : circuit_.layers) {
            for (const GateUnit& u : step.units) run_unit(u);
        }
    }

    // Branches are not renormalised after a measurement, so their squared amplitudes already carry
    // the probability of their history and a plain sum over branches is enough.
    std::vector<double> probability_vector() const {
        std::vector<double> p(branches_[0].state.size(), 0.0);
        for (const Branch& b : branches_) {
            for (size_t j = 0; j < p.size(); ++j) {
                p[j] += b.state[j].real() * b.state[j].real() + b.state[j].imag() * b.state[j].imag();
            }
        }
        return p;
    }

    // Empty once a measurement has split the state, since no single vector describes it then.
    // Otherwise the one branch is divided by its norm, in a copy.
    std::vector<std::complex<double>> final_state() const {
        if (branches_.size() != 1) return {};
        std::vector<std::complex<double>> s = branches_[0].state;
        double sum = 0;
        for (const auto& a : s) sum += a.real() * a.real() + a.imag() * a.imag();
        const double root = std::sqrt(sum);
        for (auto& a : s) a = std::complex<double>(a.real() / root, a.imag() / root);
        return s;
    }

    // Two to the power of the measurements run; histories of probability zero are kept and counted
    // too.
    size_t branch_count() const { return branches_.size(); }

    // One gate by a loop over every index of the state.
    static void apply(const GateUnit& u, std::vector<std::complex<double>>& state) {
        // The size must be a power of two: 8 amplitudes give n = 3.
        const unsigned n = static_cast<unsigned>(std::log2(state.size()));
        using namespace gate_ops;
        const double theta = radians(u.angle);
        switch (u.code) {
            case H: return each_pair(state, n, {}, u.qubit, Hadamard{});
            case X: return each_pair(state, n, {}, u.qubit, Swap{});
            case Y: return each_pair(state, n, {}, u.qubit, PauliY{});
            case Z: return each_pair(state, n, {}, u.qubit, NegateUpper{});
            case X90: return each_pair(state, n, {}, u.qubit, HalfX{});
            case Y90: return each_pair(state, n, {}, u.qubit, HalfY{});
            case RX: return each_pair(state, n, {}, u.qubit, rotation_x(theta));
            case RY: return each_pair(state, n, {}, u.qubit, rotation_y(theta));
            case RZ: return each_pair(state, n, {}, u.qubit, Diagonal(theta));
            case P: return each_pair(state, n, {}, u.qubit, PhaseUpper(theta));
            case Z90: case S: return each_pair(state, n, {}, u.qubit, PhaseI{});
            case SD: return each_pair(state, n, {}, u.qubit, PhaseMinusI{});
            case T: return each_pair(state, n, {}, u.qubit, PhaseT{});
            case TD: return each_pair(state, n, {}, u.qubit, PhaseTd{});
            // Controls come first in a unit and the target last: qubit controls qubit2 here, and
            // for CCX qubit and qubit2 control qubit3.
            case CNOT: return each_pair(state, n, {u.qubit}, u.qubit2, Swap{});
            case YCON: return each_pair(state, n, {u.qubit}, u.qubit2, RealY{});
            case ZCON: return each_pair(state, n, {u.qubit}, u.qubit2, NegateUpper{});
            case CCX: return each_pair(state, n, {u.qubit, u.qubit2}, u.qubit3, Swap{});
            // Any other code leaves the state unchanged.
            default: return;
        }
    }

private:
    // One measurement history: its unnormalised amplitudes and the classical bits written along
    // it.
    struct Branch {
        std::vector<std::complex<double>> state;
        std::vector<int> clbits;
    };

    // Calls op once for each pair of amplitudes that differ only in the target bit, lower index
    // first, each passed as a pointer to its real and imaginary parts. Qubit 0 is the highest
    // index bit: with n = 3 and target 0, t is 4 and the pairs are (0,4), (1,5), (2,6), (3,7); a
    // control on qubit 2 leaves (1,5) and (3,7).
    template <class Op>
    static void each_pair(std::vector<std::complex<double>>& state, unsigned n, std::vector<uint64_t> controls,
                          uint64_t target, const Op& op) {
        const size_t t = size_t{1} << (n - 1 - target);
        for (size_t j = 0; j < state.size(); ++j) {
            // The upper index is reached through its lower partner; without this skip op would be
            // given an index paired with itself.
            if (j & t) continue;
            bool on = true;
            for (uint64_t c : controls) on = on && ((j >> (n - 1 - c)) & 1);
            if (on) op(reinterpret_cast<double*>(&state[j]), reinterpret_cast<double*>(&state[j | t]));
        }
    }

    static bool matches(const Branch& b, const Condition& c) {
        long long v = 0;
        // The first listed bit is the most significant: bits {1, 0} with clbits[1] = 1 and
        // clbits[0] = 0 give 2.
        for (uint64_t k : c.bits) v = 2 * v + b.clbits[k];
        switch (c.cmp) {
            case 0: return v == c.constant;
            case 1: return v != c.constant;
            case 2: return v < c.constant;
            case 3: return v > c.constant;
            case 4: return v <= c.constant;
            case 5: return v >= c.constant;
            default: return false;
        }
    }

    void run_unit(const GateUnit& u) {
        // Checked before the condition, so a gate on a measured qubit throws even if no branch
        // would have run it.
        if (measured_.count(u.qubit) || (u.qubit_count > 1 && measured_.count(u.qubit2)) ||
            (u.qubit_count == 3 && measured_.count(u.qubit3))) {
            throw std::exception();
        }
        if (!u.condition.empty()) {
            for (Branch& b : branches_) {
                if (!matches(b, u.condition)) continue;
                // Thrown only when some branch satisfies the condition; otherwise the measurement
                // is skipped and its qubit stays unmeasured.
                if (u.code == MEASURE) throw std::exception();
                apply(u, b.state);
            }
            return;
        }
        if (u.code != MEASURE) {
            for (Branch& b : branches_) apply(u, b.state);
            return;
        }
        // Fixed before the loop, because the loop appends to branches_ and must not split the new
        // branches again.
        const size_t g = branches_.size();
        const size_t bit = size_t{1} << (n_ - 1 - u.qubit);
        for (size_t i = 0; i < g; ++i) {
            // The copy has to be taken before either half is zeroed. Branch i keeps outcome 0 and
            // the copy, with outcome 1, lands at i + g.
            Branch one = branches_[i];
            Branch& zero = branches_[i];
            zero.clbits[u.clbit] = 0;
            one.clbits[u.clbit] = 1;
            for (size_t j = 0; j < zero.state.size(); ++j) {
                if (j & bit) {
                    zero.state[j] = 0.0;
                } else {
                    one.state[j] = 0.0;
                }
            }
            // May reallocate branches_ and so invalidate the reference zero, which is why it comes
            // last in the pass.
            branches_.push_back(std::move(one));
        }
        measured_.insert(u.qubit);
    }

    Circuit circuit_;
    unsigned n_;
    std::vector<Branch> branches_;
    std::unordered_set<uint64_t> measured_;
};

}  // namespace tessel::testing
