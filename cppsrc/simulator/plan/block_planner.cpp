/*
 * Cuts a list of gate targets into schedule steps in one greedy pass. A block stays open while the
 * union of its target bits fits the working set, and it closes at the first gate that does not fit
 * or cannot join one. Closing emits one blocked step, or passes too short a run on as lone gates,
 * which extend a lone step that ends just before them. The steps therefore cover the gates
 * contiguously and in order.
 */
#include "simulator/plan/block_planner.h"

#include <algorithm>
#include <cstdio>

namespace tessel {

namespace {

unsigned bit_count(uint64_t mask) { return static_cast<unsigned>(__builtin_popcountll(mask)); }

// Fills a set up to `size` positions with the lowest ones it lacks: a larger
// chunk costs nothing more to walk, and the lowest positions lengthen the
// chunk's contiguous runs.
uint64_t filled(uint64_t set, unsigned size) {
    for (unsigned p = 0; bit_count(set) < size; ++p) set |= uint64_t{1} << p;
    return set;
}

class Planner {
public:
    // low_ is a mask, so low_bits of 3 gives 0b111; capping it at size_ keeps a new block's
    // starting set within the working set.
    Planner(unsigned qubit_count, const BlockSettings& settings)
        : size_(std::min(settings.set_size, qubit_count)),
          low_(size_ == 0 ? 0 : (uint64_t{1} << std::min(settings.low_bits, size_)) - 1),
          min_gates_(std::max<size_t>(settings.min_gates, 1)) {}

    void add(size_t gate, const std::optional<unsigned>& target) {
        if (!target) {
            // The open block must be emitted first, or the lone gate would enter the plan ahead of
            // gates that precede it.
            close();
            alone(gate);
            return;
        }
        const uint64_t bit = *target == no_position_needed ? 0 : uint64_t{1} << *target;
        // With size_ 3 and set 0b011, target 5 makes three bits and joins; target 6 would then
        // make a fourth, so the block closes and gate 6 opens the next.
        if (count_ > 0 && bit_count(set_ | bit) > size_) close();
        if (count_ == 0) {
            first_ = gate;
            set_ = low_;
        }
        set_ |= bit;
        ++count_;
    }

    BlockPlan finish() {
        close();
        return std::move(plan_);
    }

private:
    void alone(size_t gate) {
        // Neighbouring lone gates share a step.
        if (!plan_.steps.empty() && !plan_.steps.back().blocked() &&
            plan_.steps.back().first + plan_.steps.back().count == gate) {
            ++plan_.steps.back().count;
        } else {
            plan_.steps.push_back(PlanStep{gate, 1, 0});
        }
    }

    void close() {
        if (count_ == 0) return;
        if (count_ >= min_gates_) {
            plan_.steps.push_back(PlanStep{first_, count_, filled(set_, size_)});
        } else {
            for (size_t g = first_; g < first_ + count_; ++g) alone(g);
        }
        // Only the count is reset: first_ and set_ keep old values until the next block's first
        // gate overwrites them.
        count_ = 0;
    }

    const unsigned size_;
    const uint64_t low_;
    const size_t min_gates_;
    BlockPlan plan_;
    size_t first_ = 0, count_ = 0;
    uint64_t set_ = 0;
};

}  // namespace

BlockPlan plan_blocks(const std::vector<std::optional<unsigned>>& targets, unsigned qubit_count,
                      const BlockSettings& settings) {
    if (settings.set_size == 0 || qubit_count <= settings.set_size + 1) {
        BlockPlan plan;
        if (!targets.empty()) plan.steps.push_back(PlanStep{0, targets.size(), 0});
        return plan;
    }
    Planner planner(qubit_count, settings);
    for (size_t g = 0; g < targets.size(); ++g) planner.add(g, targets[g]);
    return planner.finish();
}

std::string BlockPlan::statistics() const {
    size_t blocks = 0, blocked = 0, alone = 0, largest = 0;
    for (const PlanStep& step : steps) {
        if (step.blocked()) {
            ++blocks;
            blocked += step.count;
            largest = std::max(largest, step.count);
        } else {
            alone += step.count;
        }
    }
    char text[256];
    // A block costs one pass and a lone gate one each: a block of 5 gates and 3 lone gates make 4
    // passes for 8 gates.
    std::snprintf(text, sizeof text,
                  "plan: %zu blocks of %.1f gates on average (at most %zu), %zu gates alone, %zu passes over "
                  "memory for %zu gates",
                  blocks, blocks == 0 ? 0.0 : static_cast<double>(blocked) / static_cast<double>(blocks), largest,
                  alone, blocks + alone, blocked + alone);
    return text;
}

}  // namespace tessel
