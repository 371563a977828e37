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
// A chunk may hold several tiles, each a nearer cache's worth: a tile is
// the 2^p amplitudes of a chunk that share its positions from p up. A run of
// the block's gates that all act within tiles is applied tile by tile,
// each tile kept in the nearer cache through the whole run; the other gates
// sweep the whole chunk. Pairs of one gate are independent of each other, so
// this changes the order of the pairs, never what any amplitude goes through.
// Within a run, gates share a sweep two by two where they can, and swap gates
// in a row (a brick of CNOTs), which only move amplitudes, go as one
// permutation of vectors (vector_swaps.h).
//
// A control or a condition qubit outside the set is one decision per chunk;
// one inside the set fixes a bit within the chunk, as over the whole state.
// The chunks are shared among the threads; each chunk's gates run on one.

#include <cstddef>
#include <optional>
#include <vector>

#include "simulator/state/amplitude.h"
#include "simulator/plan/block_planner.h"
#include "simulator/engine/chunk_gate.h"
#include "simulator/plan/gate_sequence.h"
#include "simulator/state/state_vector.h"

namespace tessel {

// Blocks for this machine: tiles that fill half of a core's L2 cache, and
// chunks of eight tiles where the L3 cache has room for them (else of one).
BlockSettings default_block_settings();

// `settings` for a state of `qubit_count` qubits: chunks of several tiles
// shrink, keeping at least four chunks to the state, down to chunks of one
// tile (a state so small would otherwise go gate by gate).
BlockSettings fit_to_state(const BlockSettings& settings, unsigned qubit_count);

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
    // Tiles of 2^tile_size amplitudes (0: none), as above.
    BlockRunner(unsigned qubit_count, unsigned tile_size) : qubit_count_(qubit_count), tile_size_(tile_size) {}

    // Gates step.first to step.first + step.count - 1, each of which
    // joins_blocks, with every target in step.positions. `index_offset`
    // holds the index bits above the state's own (a rank's share of a larger
    // state), which controls and conditions may read.
    void run(amplitude* state, const std::vector<PositionedGate>& gates, const PlanStep& step,
             uint64_t index_offset = 0);

private:
    amplitude* buffer(unsigned thread, unsigned set_size);
    // The gates that act on one chunk, in their order.
    void apply_in_tiles(amplitude* chunk, unsigned set_size, const std::vector<const ChunkGate*>& acting) const;
    // Gates first to end - 1 of `acting` on the 2^positions amplitudes at
    // `chunk` (a tile of it, with `tile`).
    static void apply_run(amplitude* chunk, unsigned positions, const std::vector<const ChunkGate*>& acting,
                          size_t first, size_t end, bool tile);

    unsigned qubit_count_;
    unsigned tile_size_;
    std::vector<StateVector> buffers_;  // one per thread, kept from block to block
};

}  // namespace tessel
