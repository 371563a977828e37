#pragma once

// The schedule between a circuit's gates and the engine: the sequence of
// gates cut into blocks, each a contiguous run of it whose targets fit one
// working set of index bit positions, so that all of the block's gates are
// applied to one cache-sized chunk of the state before the next chunk is
// read. Gates are never reordered, not even ones on disjoint qubits: two
// gates applied in the other order round differently.
//
// The planner knows gates only by their target positions: nothing of
// threads, vector widths or what the gates compute.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

struct BlockSettings {
    unsigned set_size = 0;   // positions in a block's working set (k); 0: no blocks
    unsigned low_bits = 0;   // the lowest positions, in every set, so that a chunk's runs fill cache lines
    size_t min_gates = 2;    // a block of fewer gates goes gate by gate
    // Positions of the tiles in which a chunk's gates on its lowest
    // positions are applied, one nearer cache's worth at a time (0: none).
    // The planner does not read it.
    unsigned tile_size = 0;
};

// One step of the schedule: `count` gates from `first`, applied either in
// blocks (positions: the working set as a mask of index bit positions) or,
// when positions is 0, one at a time over the whole state.
struct PlanStep {
    size_t first = 0;
    size_t count = 0;
    uint64_t positions = 0;
    bool blocked() const { return positions != 0; }
};

struct BlockPlan {
    std::vector<PlanStep> steps;
    // Blocks, gates in blocks, gates alone, trips through memory; as text.
    std::string statistics() const;
};

// In `targets`, a gate that joins any block without a position in its set: a
// diagonal gate, whose target bit holds one value over each chunk.
inline constexpr unsigned no_position_needed = ~0u;

// `targets[i]` is gate i's target position, no_position_needed, or nullopt for
// a gate that cannot join a block (it then runs alone, between blocks). The gates of a block may
// have controls and conditions anywhere; only targets must lie in the set.
// A state of at most set_size + 1 positions is not cut into blocks.
BlockPlan plan_blocks(const std::vector<std::optional<unsigned>>& targets, unsigned qubit_count,
                      const BlockSettings& settings);

}  // namespace tessel
