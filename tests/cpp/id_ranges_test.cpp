#include "graph/id_ranges.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

// Registers declared over a small id space in random order, overlapping as
// they come, against the plain per-id map they stand for: the latest
// declaration of an id wins.
TEST(IdRanges, MatchesAPerIdMapUnderOverlappingDeclarations) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 2000; ++trial) {
        tessel::IdRanges ranges;
        std::map<int64_t, uint64_t> reference;
        uint64_t counter = 0;
        const int registers = 1 + static_cast<int>(random() % 6);
        for (int r = 0; r < registers; ++r) {
            const int64_t first = random() % 24;
            const uint64_t count = random() % 10;
            ranges.declare(first, count, counter);
            for (uint64_t j = 0; j < count; ++j) reference[first + static_cast<int64_t>(j)] = counter + j;
            counter += count;
        }
        for (int64_t id = -1; id < 40; ++id) {
            const auto found = ranges.find(id);
            const auto expected = reference.find(id);
            if (expected == reference.end()) {
                EXPECT_FALSE(found) << "trial " << trial << ", id " << id;
            } else {
                ASSERT_TRUE(found) << "trial " << trial << ", id " << id;
                EXPECT_EQ(*found, expected->second) << "trial " << trial << ", id " << id;
            }
        }
    }
}

TEST(IdRanges, HoldsRunsOfAnyLengthAtTheTopOfTheIdRange) {
    tessel::IdRanges ranges;
    const int64_t top = 2147483647;  // the largest id a register name can give
    ranges.declare(top - 1999999999, 2000000000, 5);
    EXPECT_EQ(ranges.find(top), 5u + 1999999999u);
    EXPECT_FALSE(ranges.find(top + 1));
    EXPECT_FALSE(ranges.find(top - 2000000000));
}

}  // namespace
