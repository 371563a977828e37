#pragma once

// Which measurement outcomes satisfy a classical condition.
//
// Every classical bit that a measurement wrote holds one measured qubit, and
// measured qubits are never changed again, so a bit's value at an amplitude
// is that qubit's bit of the amplitude's index. A condition therefore selects
// amplitudes by the bits of the (at most n) distinct measured qubits it
// reads: every assignment of those bits that satisfies it is a pattern.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "model/circuit_model.h"

namespace tessel {

// Satisfying patterns handed to a kernel at once.
inline constexpr size_t pattern_block = size_t{1} << 16;

// cmp 0 ==, 1 !=, 2 <, 3 >, 4 <=, 5 >=; any other code is never true.
bool comparison_holds(int32_t cmp, int64_t value, int32_t constant);

class ConditionPatterns {
public:
    // `held` maps each measured classical bit to the index bit position of
    // the qubit it holds; a bit not in it reads 0.
    ConditionPatterns(const Condition& condition, const std::unordered_map<uint64_t, unsigned>& held);

    // The index bit positions read, one per distinct measured qubit.
    const std::vector<unsigned>& positions() const { return positions_; }

    // Number of assignments of positions() (2^size) and how many satisfy.
    uint64_t assignment_count() const { return uint64_t{1} << positions_.size(); }
    uint64_t satisfying_count() const { return satisfying_count_; }

    // Calls visit(mask) for each satisfying assignment, as an index mask with
    // the assigned bits at positions(). Order: Gray code.
    template <class Visit>
    void for_each_satisfying(Visit&& visit) const;

private:
    struct Reader {
        unsigned position;
        int64_t weight;     // the value its bits add below 2^31
        bool beyond_int32;  // some of its bits weigh 2^31 or more
    };

    Condition condition_;
    std::vector<unsigned> positions_;
    std::vector<Reader> readers_;
    uint64_t satisfying_count_ = 0;
};

template <class Visit>
void ConditionPatterns::for_each_satisfying(Visit&& visit) const {
    // Walk the assignments in Gray code order: each step flips one qubit, so
    // the condition's value is updated rather than recomputed.
    const uint64_t total = assignment_count();
    uint64_t mask = 0;
    int64_t value = 0;
    unsigned beyond = 0;
    for (uint64_t i = 0;;) {
        // A value of 2^31 or more exceeds every constant; INT64_MAX stands
        // for all of them.
        const int64_t read = beyond ? INT64_MAX : value;
        if (comparison_holds(condition_.cmp, read, condition_.constant)) visit(mask);
        if (++i == total) break;
        const Reader& r = readers_[static_cast<size_t>(__builtin_ctzll(i))];
        const uint64_t bit = uint64_t{1} << r.position;
        mask ^= bit;
        const int sign = (mask & bit) ? 1 : -1;
        value += sign * r.weight;
        beyond += static_cast<unsigned>(sign * static_cast<int>(r.beyond_int32));
    }
}

}  // namespace tessel
