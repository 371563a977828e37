#pragma once

// Applies a block of gates (block_planner.h) to a state chunk by chunk. A
// chunk is the 2^k amplitudes that share the values of every index bit
// outside the block's working set of k positions: each chunk is gathered
// into a cache-sized buffer (or, when the set is the lowest k positions,
// walked where it lies), all the block's gates are applied to it in their
// order, and it is written back. Every pair of every gate gets the very
// arithmetic of the gate-by-gate path, in the same order of gates, so each
// amplitude comes out with the same bits.
//
// A control or a condition qubit outside the set is one decision per chunk;
// one inside the set fixes a bit within the chunk, as over the whole state.
// The chunks are shared among the threads; each chunk's gates run on one.

#include <cstddef>
#include <optional>
#include <vector>

#include "simulator/amplitude.h"
#include "simulator/block_planner.h"
#include "simulator/gate_sequence.h"
#include "simulator/state_vector.h"

namespace tessel {

// Blocks for this machine: working sets whose chunk fills half of a core's L2
// cache.
BlockSettings default_block_settings();

// Whether a gate can join a block: its condition must select few enough
// outcome patterns to be sorted by chunk.
bool joins_blocks(const PositionedGate& gate);

// What the planner is given of each gate that joins blocks: no_position_needed
// for a diagonal gate the chunks can take whole, else its target if that lies
// below `position_limit`; nothing for the rest.
std::vector<std::optional<unsigned>> block_targets(const std::vector<PositionedGate>& gates,
                                                   unsigned position_limit);

class BlockRunner {
public:
    explicit BlockRunner(unsigned qubit_count) : qubit_count_(qubit_count) {}

    // Gates step.first to step.first + step.count - 1, each of which
    // joins_blocks, with every target in step.positions. `index_offset`
    // holds the index bits above the state's own (a rank's share of a larger
    // state), which controls and conditions may read.
    void run(amplitude* state, const std::vector<PositionedGate>& gates, const PlanStep& step,
             uint64_t index_offset = 0);

private:
    amplitude* buffer(unsigned thread, unsigned set_size);

    unsigned qubit_count_;
    std::vector<StateVector> buffers_;  // one per thread, kept from block to block
};

}  // namespace tessel
