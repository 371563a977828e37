/*
 * Checks where a StateVector's memory starts, that it begins zeroed, and that a move empties the
 * source and carries the amplitudes over. A second test writes a large state and then looks its
 * address range up in the process's own memory map. That test is skipped where the kernel offers
 * no transparent huge pages.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "simulator/state/state_vector.h"

namespace tessel {
namespace {

// Kilobytes of huge pages that back [begin, end), from /proc/self/smaps.
uint64_t huge_page_kib(uintptr_t begin, uintptr_t end) {
    std::ifstream smaps("/proc/self/smaps");
    uint64_t kib = 0;
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        uintptr_t from = 0, to = 0;
        // A mapping's header has a space before its first colon; a field line such as
        // "AnonHugePages:  2048 kB" has the colon first.
        const bool header = line.find(':') > line.find(' ');  // "from-to perms offset dev:ino ..."
        if (header && std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &from, &to) == 2) {
            // Half-open ranges overlap. The fields that follow belong to this mapping until the
            // next header, and its figure counts whole.
            inside = from < end && to > begin;
        } else if (inside && line.rfind("AnonHugePages:", 0) == 0) {
            kib += std::strtoull(line.c_str() + 14, nullptr, 10);
        }
    }
    return kib;
}

bool huge_pages_offered() {
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(mode, modes);
    // The active mode stands in brackets, as in "always [madvise] never". An unreadable file
    // leaves the string empty, which counts as not offered.
    return !modes.empty() && modes.find("[never]") == std::string::npos;
}

TEST(StateVector, StartsALinePastAPageOrOnALineZeroedAndMoves) {
    for (unsigned qubits : {0u, 1u, 3u, 12u, 20u}) {
        SCOPED_TRACE(qubits);
        StateVector state(qubits);
        const size_t size = size_t{1} << qubits;
        ASSERT_EQ(state.size(), size);
        // At 16 bytes an amplitude, 12 qubits take 65536 bytes and fall in this branch; 3 qubits
        // take 128 and need only a 64-byte boundary.
        if (size * sizeof(amplitude) >= 4096) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(state.data()) % 4096, 64u);
        } else {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(state.data()) % 64, 0u);
        }
        for (size_t i = 0; i < size; ++i) {
            ASSERT_EQ(state.data()[i], amplitude(0.0, 0.0));
            // Each amplitude carries its own index, so one misplaced by the move shows below.
            state.data()[i] = amplitude(static_cast<double>(i), -1.0);
        }

        StateVector moved = std::move(state);
        EXPECT_EQ(state.size(), 0u);
        const std::vector<amplitude> released = moved.to_vector();
        ASSERT_EQ(released.size(), size);
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(released[i], amplitude(static_cast<double>(i), -1.0)) << i;
    }
}

TEST(StateVector, LargeStatesGetHugePagesWhereTheKernelOffersThem) {
    if (!huge_pages_offered()) GTEST_SKIP() << "no transparent huge pages";
    StateVector state(20);  // 16 MiB
    // Pages are allocated where they are first written.
    for (size_t i = 0; i < state.size(); ++i) state.data()[i] = amplitude(1.0, 0.0);
    const auto begin = reinterpret_cast<uintptr_t>(state.data());
    EXPECT_GT(huge_page_kib(begin, begin + state.size() * sizeof(amplitude)), 0u);
}

}  // namespace
}  // namespace tessel
