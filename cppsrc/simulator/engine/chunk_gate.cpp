/*
 * Restates a gate on the whole state in the index bits of one chunk, and applies it there. The
 * constructor does the work common to all chunks: it renumbers the target and fixed positions,
 * chooses the kernel and groups the patterns by their bits outside the set. For each chunk,
 * select() looks up the group and points both pair spaces at its patterns; apply(), apply_shared()
 * and vector_swap() then read those pointers, so they need a select() that returned true. As
 * select() changes the object, threads working on different chunks cannot share one.
 */
#include "simulator/engine/chunk_gate.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "simulator/kernels/gate_application.h"
#include "simulator/kernels/gate_op_of.h"
#include "simulator/kernels/gate_pairs.h"
#include "simulator/kernels/index_bits.h"
#include "simulator/kernels/masked_sweep.h"
#include "simulator/state/parallel_shares.h"

namespace tessel {

using namespace index_bits;

ChunkGate::ChunkGate(const PositionedGate& gate, uint64_t set, unsigned tile_positions)
    : arithmetic_(gate.arithmetic) {
    space_.qubit_count = count(set);
    if (set & bit(gate.target)) {
        // Positions become ranks among the set's bits: with a set of positions 1, 4 and 6, a
        // target of 4 becomes 1.
        space_.target = rank_in(gate.target, set);
    } else {
        // A diagonal gate (block_targets lets no other in): its target bit
        // holds one value over each chunk.
        if (mixes_pairs(gate.arithmetic.code)) {
            throw std::logic_error("ChunkGate: a mixing gate's target lies outside the set");
        }
        outside_target_ = bit(gate.target);
        with_op(arithmetic_, [&](const auto& op) { lower_half_changes_ = op.changes_x; });
    }
    // Controls are fixed bits whose every pattern holds 1.
    std::vector<unsigned> fixed;
    uint64_t ones = 0;
    if (gate.condition) fixed = gate.condition->positions();
    for (unsigned control : gate.controls) {
        fixed.push_back(control);
        ones |= bit(control);
    }
    uint64_t inside = 0;
    for (unsigned position : fixed) {
        if (set & bit(position)) {
            space_.fixed.push_back(rank_in(position, set));
            inside |= bit(position);
        } else {
            outside_ |= bit(position);
        }
    }
    // Each pattern: its bits outside the set say which chunks it
    // concerns, its bits inside where it lies within them.
    std::vector<std::pair<uint64_t, uint64_t>> keyed;
    const auto add = [&](uint64_t pattern) {
        pattern |= ones;
        // With a set of positions 1 and 4 and controls on 4 and 6, the pattern is 80: its key is
        // 64, and its local part 16 compresses to 2. Chunks with bit 6 clear then find no group.
        keyed.emplace_back(pattern & outside_, compress(pattern & inside, set));
    };
    if (gate.condition) {
        gate.condition->for_each_satisfying(add);
    } else {
        add(0);
    }
    // Without fixed positions in the set, each chunk's group holds the one
    // pattern 0: the gate acts on every pair there.
    const bool target_inside = outside_target_ == 0;
    pairs_ = target_inside && space_.fixed.empty() && space_.target >= vector_lane_bits &&
             joins_gate_pairs(arithmetic_);
    // The test is given space_, so the target and the fixed positions must be filled in before it.
    masked_ = target_inside && (!space_.fixed.empty() || space_.target >= vector_lane_bits) &&
              joins_masked_sweep(arithmetic_, space_);
    bool swap_op = false;
    with_op(arithmetic_, [&](const auto& op) { swap_op = std::is_same_v<std::decay_t<decltype(op)>, gate_ops::Swap>; });
    swaps_vectors_ = swap_op && target_inside && space_.target >= vector_lane_bits &&
                     std::all_of(space_.fixed.begin(), space_.fixed.end(),
                                 [](unsigned position) { return position >= vector_lane_bits; });
    // Sorting puts equal outside bits next to each other, so each group is one unbroken run of
    // patterns_.
    std::sort(keyed.begin(), keyed.end());
    for (const auto& [outside_bits, local] : keyed) {
        if (groups_.empty() || groups_.back().outside_bits != outside_bits) {
            groups_.push_back(Group{outside_bits, patterns_.size(), patterns_.size()});
        }
        patterns_.push_back(local);
        ++groups_.back().end;
    }
    // A tile is a chunk of its own to the gate, with the same positions up
    // to its reach and none above; the gate keeps its kernel there.
    unsigned reach = target_inside ? space_.target + 1 : 0;
    // One past the highest position used: a target of 3 with a fixed position of 5 gives 6, which
    // fits tiles of 6 positions but not of 5.
    for (unsigned position : space_.fixed) reach = std::max(reach, position + 1);
    if (tile_positions > 0 && tile_positions < space_.qubit_count && reach <= tile_positions) {
        tile_space_ = space_;
        tile_space_.qubit_count = tile_positions;
        // apply() goes by masked_ for chunk and tile alike, so a masked gate fits only if the
        // sweep also takes the smaller space.
        fits_tile_ = !masked_ || joins_masked_sweep(arithmetic_, tile_space_);
    }
}

bool ChunkGate::select(uint64_t base) {
    const uint64_t key = base & outside_;
    const auto group =
        std::find_if(groups_.begin(), groups_.end(), [key](const Group& g) { return g.outside_bits == key; });
    // No pattern agrees with this chunk's outside bits: a control there is 0, or the condition
    // fails.
    if (group == groups_.end()) return false;
    upper_ = (base & outside_target_) != 0;
    if (outside_target_ != 0 && !upper_ && !lower_half_changes_) return false;
    space_.patterns = patterns_.data() + group->begin;
    space_.pattern_count = group->end - group->begin;
    // The local patterns serve a tile unchanged, since a gate that fits one has its fixed
    // positions below the tile's size.
    tile_space_.patterns = space_.patterns;
    tile_space_.pattern_count = space_.pattern_count;
    return true;
}

void ChunkGate::apply(amplitude* chunk, bool in_tile) const {
    const PairSpace& space = in_tile ? tile_space_ : space_;
    // This case comes first because space_.target was never set for a target outside the set.
    if (outside_target_ != 0) return apply_diagonal_half(chunk, arithmetic_, space, upper_);
    if (masked_) return apply_masked_sweep(chunk, arithmetic_, space);
    apply_pairs(chunk, arithmetic_, space, 0, pair_count(space), FetchPlan::resident);
}

void ChunkGate::apply_shared(amplitude* chunk) const { apply_to_whole_state(chunk, arithmetic_, space_); }

// Positions are counted in whole vectors, hence the subtraction. If vector_lane_bits were 2, a
// target of 5 would give the bit 8, and a control on 3 would give fixed 2 and pattern 8 >> 2 = 2.
bool ChunkGate::vector_swap(VectorSwap& swap) const {
    if (!swaps_vectors_ || space_.pattern_count != 1) return false;
    swap.target = bit(space_.target - vector_lane_bits);
    swap.fixed = 0;
    for (unsigned position : space_.fixed) swap.fixed |= bit(position - vector_lane_bits);
    swap.pattern = space_.patterns[0] >> vector_lane_bits;
    return true;
}

// Only the targets are passed on, not the patterns, so both gates must satisfy pairs(). On false
// the caller still has both gates to apply.
bool ChunkGate::apply_pair(amplitude* chunk, const ChunkGate& first, const ChunkGate& second, bool in_tile) {
    if (first.space_.target == second.space_.target) return false;
    const unsigned positions = in_tile ? first.tile_space_.qubit_count : first.space_.qubit_count;
    apply_gate_pair(chunk, positions, first.arithmetic_, first.space_.target, second.arithmetic_,
                    second.space_.target);
    return true;
}

}  // namespace tessel
