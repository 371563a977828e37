#include <gtest/gtest.h>

#include <cstdint>
#include <new>

#include "simulator/state_memory.h"

namespace tessel {
namespace {

constexpr uint64_t mib = uint64_t{1} << 20;

TEST(SimulationPeak, OneCircuitHoldsItsStateAndProbabilityVector) {
    const SimulationPeak peak = simulation_peak({20});
    EXPECT_EQ(peak.states, 16 * mib + 4096);
    EXPECT_EQ(peak.probability_vectors, 8 * mib);
    EXPECT_EQ(peak.joined_probabilities, 0u);
    EXPECT_EQ(peak.joined_states, 0u);
    EXPECT_EQ(peak.runtime, 2 * mib);
    EXPECT_EQ(peak.total(), 26 * mib + 4096);
}

TEST(SimulationPeak, GroupsAddTheirProducts) {
    // Groups of 10, 6 and 4 qubits: their own vectors, the joined ones over
    // 20 qubits, and the state product over the first 16 beside the last.
    const SimulationPeak peak = simulation_peak({10, 6, 4});
    EXPECT_EQ(peak.states, 16 * ((1u << 10) + (1u << 6) + (1u << 4)) + 3 * 4096);
    EXPECT_EQ(peak.probability_vectors, 8 * ((1u << 10) + (1u << 6) + (1u << 4)));
    EXPECT_EQ(peak.joined_probabilities, 8 * mib);
    EXPECT_EQ(peak.joined_states, 16 * mib + 16 * (uint64_t{1} << 16));
}

TEST(SimulationPeak, SaturatesInsteadOfWrapping) {
    EXPECT_EQ(simulation_peak({60}).total(), UINT64_MAX);
    EXPECT_EQ(simulation_peak({40, 30}).total(), UINT64_MAX);
    EXPECT_LT(simulation_peak({59}).total(), UINT64_MAX);  // 24 * 2^59 bytes and the room still fit
    EXPECT_EQ(simulation_peak({30, 30}).total(), UINT64_MAX);
}

TEST(OutcomePeak, Parts) {
    // Keys up to 15 characters live inside their string.
    const OutcomePeak small = outcome_peak(4, 2, false, 1024);
    EXPECT_EQ(small.probability_map, 4 * 80u);
    EXPECT_EQ(small.selection_table, 0u);
    EXPECT_EQ(small.counts_map, 4 * 80u);
    EXPECT_EQ(small.counting_lists, 4 * 16u + 6 * 16u);
    EXPECT_EQ(small.total(), 320u + 320u + 160u);

    // 30-character keys take a 48-byte block; 3 shots give at most 3 counts;
    // a selection of 30 qubits sums into a table of 2^30 entries.
    const OutcomePeak wide = outcome_peak(1000, 30, true, 3);
    EXPECT_EQ(wide.probability_map, 1000 * 128u);
    EXPECT_EQ(wide.counts_map, 3 * 128u);
    EXPECT_EQ(wide.selection_table, 9 * (uint64_t{1} << 30));
    EXPECT_EQ(wide.counting_lists, 1024 * 16u + 1536 * 16u);
    EXPECT_EQ(wide.total(), wide.probability_map + wide.selection_table);  // the table is freed before counting
}

TEST(MemoryGuard, RefusesWhatIsNotAvailable) {
    EXPECT_GT(available_memory_bytes(), 0u);
    EXPECT_LE(available_memory_bytes(), physical_memory_bytes());
    EXPECT_TRUE(fits_in_memory(0));
    EXPECT_FALSE(fits_in_memory(UINT64_MAX));
    EXPECT_THROW(ensure_memory_for(available_memory_bytes() + physical_memory_bytes()), std::bad_alloc);
    EXPECT_NO_THROW(ensure_memory_for(mib));
    // A circuit's state is refused as soon as it exceeds the memory
    // available.
    uint64_t qubits = 1;
    while (simulation_peak({qubits}, false).total() <= available_memory_bytes()) ++qubits;
    EXPECT_THROW(ensure_state_fits(qubits), std::bad_alloc);
    EXPECT_NO_THROW(ensure_state_fits(10));
}

}  // namespace
}  // namespace tessel
