/*
 * Reduces a condition to one reader per distinct measured qubit, each carrying the summed weight
 * of the classical bits that hold it, then counts the satisfying assignments by walking them all.
 * The time to build one thus doubles with each further qubit read.
 */
#include "simulator/plan/condition_patterns.h"

#include <algorithm>

namespace tessel {

bool comparison_holds(int32_t cmp, int64_t value, int32_t constant) {
    switch (cmp) {
        case 0: return value == constant;
        case 1: return value != constant;
        case 2: return value < constant;
        case 3: return value > constant;
        case 4: return value <= constant;
        case 5: return value >= constant;
        default: return false;
    }
}

ConditionPatterns::ConditionPatterns(const Condition& condition, const std::unordered_map<uint64_t, unsigned>& held)
    : condition_(condition) {
    // The bits read as a base-2 number, the first most significant: bit k of
    // K weighs 2^(K-1-k).
    const size_t count = condition.bits.size();
    for (size_t k = 0; k < count; ++k) {
        const auto found = held.find(condition.bits[k]);
        if (found == held.end()) continue;  // never measured: reads 0
        const unsigned position = found->second;
        auto reader = std::find_if(readers_.begin(), readers_.end(),
                                   [&](const Reader& r) { return r.position == position; });
        if (reader == readers_.end()) {
            readers_.push_back(Reader{position, 0, false});
            positions_.push_back(position);
            reader = readers_.end() - 1;
        }
        // If bits 0 and 2 of three hold the same qubit, its weight is 4 + 1 = 5.
        const size_t exponent = count - 1 - k;
        // Leaving these weights out of the sum keeps it below 2^31.
        if (exponent >= 31) {
            reader->beyond_int32 = true;
        } else {
            reader->weight += int64_t{1} << exponent;
        }
    }
    // Must come last, since the walk reads the finished readers_ and positions_.
    for_each_satisfying([this](uint64_t) { ++satisfying_count_; });
}

}  // namespace tessel
