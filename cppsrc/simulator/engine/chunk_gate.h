#pragma once

// A gate as one chunk of the state sees it. A chunk is the 2^k amplitudes
// that share the values of every index bit outside a set of k positions (a
// block's working set, or a rank's share), laid out with the set's positions
// in ascending order as its own index bits. A gate whose target lies in the
// set acts within each chunk; its controls and condition qubits outside the
// set only decide, chunk by chunk, which of its patterns apply there.

#include <cstdint>
#include <vector>

#include "simulator/kernels/gate_kernels.h"
#include "simulator/plan/gate_sequence.h"
#include "simulator/kernels/vector_swaps.h"

namespace tessel {

class ChunkGate {
public:
    // `set` holds the gate's target, or the gate is diagonal (its arithmetic
    // on either amplitude of a pair never reads the other). A tile is the
    // 2^tile_positions amplitudes of a chunk that share its positions from
    // tile_positions up (0: no tiles).
    ChunkGate(const PositionedGate& gate, uint64_t set, unsigned tile_positions = 0);

    // Points the gate at the patterns of the chunk whose index bits outside
    // the set are those of `base`; false when the gate does nothing there.
    bool select(uint64_t base);

    // Applies the selected gate to the chunk at `chunk` on the calling
    // thread, which has it in its cache; with `in_tile`, to the tile at
    // `chunk` (the gate fits_tile).
    void apply(amplitude* chunk, bool in_tile = false) const;
    // The same with the chunk's pairs shared among the threads, for a chunk
    // as large as a state.
    void apply_shared(amplitude* chunk) const;
    // Whether the gate acts within each tile: its target, where in the set,
    // and its fixed positions in the set all lie below tile_positions.
    bool fits_tile() const { return fits_tile_; }

    // Whether the gate, where selected, acts on every pair of its target in
    // the chunk, with an op that can share a sweep with another gate. (Gates
    // with controls or condition qubits in the set keep their own walk,
    // which visits only the pairs they act on.)
    bool pairs() const { return pairs_; }
    // For a selected swap gate (X, CNOT, CCX) whose target and fixed positions
    // in the set all lie from vector_lane_bits up, and whose condition leaves
    // one pattern here: the gate as a swap of vectors, in `swap`.
    bool vector_swap(VectorSwap& swap) const;
    // Applies `first` and then `second`, both selected and pairing, in one
    // sweep over the chunk (or, `in_tile`, over the tile); false, with
    // nothing done, when they share a target.
    static bool apply_pair(amplitude* chunk, const ChunkGate& first, const ChunkGate& second, bool in_tile = false);

private:
    struct Group {
        uint64_t outside_bits;
        size_t begin, end;
    };

    GateArithmetic arithmetic_;
    PairSpace space_;       // over the chunk's positions
    PairSpace tile_space_;  // the same over a tile's, where the gate fits one
    bool fits_tile_ = false;
    uint64_t outside_ = 0;  // fixed positions outside the set
    std::vector<Group> groups_;
    std::vector<uint64_t> patterns_;
    bool swaps_vectors_ = false;  // a swap gate whose positions in the set all lie from vector_lane_bits up
    // No fixed positions in the set, an op of gate_pairs.h, the target from
    // vector_lane_bits up.
    bool pairs_ = false;
    bool masked_ = false;  // fixed positions in the set, or a target from vector_lane_bits up: masked_sweep.h
    // A target outside the set: its bit, and whether the selected chunk has
    // it set (and so holds y amplitudes). Where it is clear, gates that leave
    // x alone do nothing.
    uint64_t outside_target_ = 0;
    bool upper_ = false;
    bool lower_half_changes_ = false;
};

}  // namespace tessel
