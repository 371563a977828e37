#pragma once

// Random circuits for the engines' tests.

#include <algorithm>
#include <random>
#include <vector>

#include "simulator_test_support.h"

namespace tessel::testing {

// Every code on random qubits, with controls and targets anywhere,
// measurements, and conditions on measured and unmeasured bits.
inline Circuit random_circuit(std::mt19937_64& rng, unsigned n) {
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const unsigned clbits = 3;
    std::vector<uint64_t> live(n);
    for (unsigned q = 0; q < n; ++q) live[q] = q;
    std::vector<GateUnit> units;
    // Each qubit starts in superposition, so that every gate meets nonzero amplitudes.
    for (unsigned q = 0; q < n; ++q) units.push_back(testing::gate(RY, q, 10.0 + 17 * q));
    const int length = pick(20, 120);
    for (int k = 0; k < length && live.size() >= 3; ++k) {
        std::shuffle(live.begin(), live.end(), rng);
        const int32_t code = pick(0, 12) == 0 ? MEASURE : pick(2, 20);
        GateUnit u;
        switch (gate_qubit_count(code)) {
            case 3: u = testing::gate3(code, live[0], live[1], live[2]); break;
            case 2: u = testing::gate2(code, live[0], live[1]); break;
            default: u = testing::gate(code, live[0], gate_uses_angle(code) ? pick(-7200, 7200) / 10.0 : no_angle);
        }
        if (code == MEASURE) {
            u.clbit = static_cast<uint64_t>(pick(0, clbits - 1));
            live.erase(live.begin());
        } else if (pick(0, 3) == 0) {
            std::vector<uint64_t> bits(static_cast<size_t>(pick(1, 3)));
            for (auto& b : bits) b = static_cast<uint64_t>(pick(0, clbits - 1));
            u.condition = Condition{bits, pick(0, 5), pick(0, 7)};
        }
        units.push_back(u);
    }
    return testing::circuit(n, clbits, units);
}

}  // namespace tessel::testing
