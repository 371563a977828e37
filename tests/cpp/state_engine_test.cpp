/*
 * Runs small circuits through StateEngine and checks the probabilities, the final state and the
 * refusals. The support builders make circuits with one unit per layer, and run gives each circuit
 * an engine of its own. Measurements write classical bits that later conditions read; the
 * probabilities keep every history, while the final state is empty once a qubit has been measured.
 * Circuits the engine cannot run end in std::runtime_error, and states too big for memory in
 * std::bad_alloc.
 */
#include <gtest/gtest.h>

#include <climits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "simulator/engine/state_engine.h"
#include "simulator/state/state_memory.h"
#include "simulator_test_support.h"

namespace tessel {
namespace {

using testing::circuit;
using testing::gate;
using testing::gate2;
using testing::gate3;
using testing::measure;
using testing::when;

struct Outcome {
    std::vector<double> probabilities;
    std::vector<amplitude> state;
};

// Braced initialisers are evaluated left to right, so the probabilities are read before the state.
Outcome run(const Circuit& c) {
    StateEngine engine(c);
    engine.run();
    return {engine.probability_vector(), engine.final_state()};
}

TEST(StateEngine, EmptyCircuitIsTheZeroState) {
    const Outcome out = run(circuit(2, 0, {}));
    EXPECT_EQ(out.probabilities, (std::vector<double>{1, 0, 0, 0}));
    EXPECT_EQ(out.state, (std::vector<amplitude>{1.0, 0.0, 0.0, 0.0}));
    // No qubits still means one amplitude, since 2^0 is 1.
    EXPECT_EQ(run(circuit(0, 0, {})).state, std::vector<amplitude>{1.0});
}

TEST(StateEngine, QubitZeroIsTheMostSignificantBit) {
    EXPECT_EQ(run(circuit(2, 0, {gate(X, 0)})).state, (std::vector<amplitude>{0.0, 0.0, 1.0, 0.0}));
    // CNOT 0 -> 1 turns 10 into 11.
    EXPECT_EQ(run(circuit(2, 0, {gate(X, 0), gate2(CNOT, 0, 1)})).probabilities, (std::vector<double>{0, 0, 0, 1}));
}

TEST(StateEngine, HadamardFigures) {
    StateEngine engine(circuit(1, 0, {gate(H, 0)}));
    engine.run();
    const std::vector<double> p = engine.probability_vector();
    EXPECT_EQ(p, (std::vector<double>{0.4999999999809753, 0.4999999999809753}));
    // The gate's rounded constant leaves the total short of 1, and the probabilities are reported
    // that way.
    EXPECT_EQ(p[0] + p[1], 0.9999999999619505);
    // The final state is scaled to norm 1, so it differs from the gate's own 0.707106781173095.
    const std::vector<amplitude> normalised = {0.7071067811865476, 0.7071067811865476};
    EXPECT_EQ(engine.final_state(), normalised);
    EXPECT_EQ(engine.take_final_state(), normalised);
    // Taking the state moves it out of the engine, so there is nothing left to compute
    // probabilities from.
    EXPECT_THROW(engine.probability_vector(), std::logic_error);
}

TEST(StateEngine, MeasurementKeepsBothHistoriesAndEmptiesTheState) {
    StateEngine engine(circuit(1, 1, {gate(H, 0), measure(0, 0)}));
    engine.run();
    EXPECT_EQ(engine.probability_vector(), (std::vector<double>{0.4999999999809753, 0.4999999999809753}));
    EXPECT_TRUE(engine.final_state().empty());
    EXPECT_TRUE(engine.take_final_state().empty());
}

TEST(StateEngine, ConditionalGatesActOnMatchingOutcomesOnly) {
    // H q0, measure q0 -> c0, X q1 if c0 == 1: the outcomes 00 and 11.
    EXPECT_EQ(run(circuit(2, 1, {gate(H, 0), measure(0, 0), when(gate(X, 1), {0}, 0, 1)})).probabilities,
              (std::vector<double>{0.4999999999809753, 0, 0, 0.4999999999809753}));
    // bits [0, 1] == 2: only where c0 is 1 and c1 is 0.
    const Outcome two = run(circuit(3, 2,
                                    {gate(H, 0), gate(H, 1), measure(0, 0), measure(1, 1),
                                     when(gate(X, 2), {0, 1}, 0, 2)}));
    for (size_t j = 0; j < 8; ++j) {
        // Shifting out qubit 2, the lowest bit, leaves q0 q1. The first bit listed in a condition
        // weighs most, so c0 = 1 and c1 = 0 read as 2, and only index 5 (101) should be filled
        // there, not index 4.
        const bool flipped = (j >> 1) == 2;  // q0 q1 = 10
        EXPECT_EQ(two.probabilities[j] > 0, flipped ? (j & 1) == 1 : (j & 1) == 0) << j;
    }
    // A condition that holds nowhere changes nothing; unmeasured bits read 0.
    EXPECT_EQ(run(circuit(1, 2, {when(gate(X, 0), {1}, 0, 1)})).probabilities, (std::vector<double>{1, 0}));
    // Comparison 0 is equality, and the unmeasured bit reads 0, so the gate runs.
    EXPECT_EQ(run(circuit(1, 2, {when(gate(X, 0), {1}, 0, 0)})).probabilities, (std::vector<double>{0, 1}));
    // Same bit and constant, but comparison code 6 does not hold, so the gate is left out.
    EXPECT_EQ(run(circuit(1, 2, {when(gate(X, 0), {1}, 6, 0)})).probabilities, (std::vector<double>{1, 0}));
}

TEST(StateEngine, WideConditionsCompareTheirTrueValue) {
    // 40 bits with the measured one first: its weight 2^39 exceeds every
    // int32 constant.
    std::vector<uint64_t> bits(40, 1);
    // The other 39 places name classical bit 1, which is never measured and adds nothing, so the
    // value is exactly 2^39.
    bits[0] = 0;
    const auto probabilities = [&](int32_t cmp, int32_t constant) {
        return run(circuit(2, 2, {gate(X, 0), measure(0, 0), when(gate(X, 1), bits, cmp, constant)})).probabilities;
    };
    // Qubit 0 is set by the X, so the result is index 2 (10) without the conditional gate and
    // index 3 (11) with it.
    const std::vector<double> flipped = {0, 0, 0, 1}, kept = {0, 0, 1, 0};
    // Keeping only the low 32 bits of 2^39 would give 0, which lies below INT_MAX instead of above
    // it.
    EXPECT_EQ(probabilities(3, INT_MAX), flipped);
    EXPECT_EQ(probabilities(1, INT_MAX), flipped);
    EXPECT_EQ(probabilities(0, INT_MAX), kept);
    EXPECT_EQ(probabilities(4, INT_MAX), kept);
    EXPECT_EQ(probabilities(2, -1), kept);
}

TEST(StateEngine, ConditionalMeasureRefusesWhenItsConditionCanHold) {
    // c0 measured: c0 == 1 holds in one history, even one of probability 0.
    EXPECT_THROW(run(circuit(2, 1, {measure(0, 0), when(measure(1, 0), {0}, 0, 1)})), std::runtime_error);
    // c1 never measured reads 0, so c1 == 1 never holds: nothing happens and
    // qubit 1 stays live.
    const Outcome out = run(circuit(2, 2, {when(measure(1, 1), {1}, 0, 1), gate(X, 1)}));
    EXPECT_EQ(out.probabilities, (std::vector<double>{0, 1, 0, 0}));
    // A measurement would have emptied the state; four amplitudes show that none took place.
    EXPECT_EQ(out.state.size(), 4u);
}

TEST(StateEngine, RefusesUnitsItCannotRun) {
    // Each text is a fragment the error must contain. CNOT built with the one-qubit helper never
    // sets its second qubit, which is reported as 65535. A gate on a measured qubit is refused
    // even when its condition cannot hold, unlike a measurement under such a condition.
    const std::vector<std::pair<std::string, Circuit>> cases = {
        {"measured", circuit(1, 1, {measure(0, 0), gate(X, 0)})},
        {"measured", circuit(1, 1, {measure(0, 0), measure(0, 0)})},
        {"measured", circuit(2, 1, {measure(1, 0), gate2(CNOT, 0, 1)})},
        {"measured", circuit(3, 1, {measure(2, 0), gate3(CCX, 0, 1, 2)})},
        {"measured", circuit(2, 2, {measure(0, 0), when(gate(X, 0), {1}, 0, 1)})},
        {"names qubit 2, but", circuit(2, 0, {gate(H, 2)})},
        {"names qubit 5, but", circuit(2, 0, {gate2(CNOT, 0, 5)})},
        {"names qubit 65535, but", circuit(2, 0, {gate(CNOT, 0, 90.0)})},
        {"names qubit 9, but", circuit(3, 0, {gate3(CCX, 0, 1, 9)})},
        {"twice", circuit(3, 0, {gate2(YCON, 1, 1)})},
        {"twice", circuit(3, 0, {gate3(CCX, 0, 1, 0)})},
        {"writes classical bit 1, but", circuit(1, 1, {measure(0, 1)})},
        {"conditioned on classical bit 3", circuit(1, 2, {when(gate(X, 0), {0, 3}, 0, 0)})},
        {"not a finite number", circuit(1, 0, {gate(RX, 0, std::nan(""))})},
        {"too large", circuit(64, 0, {})},
    };
    for (const auto& [message, c] : cases) {
        try {
            // Construction is inside the try as well, so a case passes whether the constructor or
            // run refuses it. A std::bad_alloc is not a std::runtime_error and would fail the
            // test.
            StateEngine engine(c);
            engine.run();
            ADD_FAILURE() << "no error for " << message;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

TEST(StateEngine, UnitsWithoutAnOperationChangeNothing) {
    // Qubits 77 and 1000 do not exist in a one-qubit circuit, yet units whose code has no
    // operation are passed over without a refusal, unlike H on a missing qubit.
    GateUnit unknown = gate(INVALID_GATE, 77);
    GateUnit outside = gate(99, 1000);
    EXPECT_EQ(run(circuit(1, 0, {unknown, outside, gate(I, 0)})).state, (std::vector<amplitude>{1.0, 0.0}));
}

TEST(StateEngine, RefusesStatesBeyondPhysicalMemoryBeforeAllocating) {
    EXPECT_THROW(StateEngine(circuit(60, 0, {gate(H, 0)})), std::bad_alloc);
    // Finds the smallest qubit count whose state exceeds physical memory, so the test fits any
    // machine.
    uint64_t too_many = 1;
    while (state_vector_bytes(too_many) <= physical_memory_bytes()) ++too_many;
    EXPECT_THROW(StateEngine(circuit(too_many, 0, {})), std::bad_alloc);
    // An amplitude takes 16 bytes, so 59 qubits need 2^63. One more would need 2^64, which does
    // not fit in 64 bits, and the result stays at the maximum instead of wrapping to 0.
    EXPECT_EQ(state_vector_bytes(59), uint64_t{1} << 63);
    EXPECT_EQ(state_vector_bytes(60), UINT64_MAX);
}

}  // namespace
}  // namespace tessel
