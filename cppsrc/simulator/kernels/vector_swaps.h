#pragma once

// Runs of swap gates (X, CNOT, CCX) over amplitudes held in the cache, as one
// permutation of whole vectors. A swap gate only moves amplitudes, so a run of
// them whose targets lie apart from each other and from every fixed bit of
// the run is one involution of the indices: each vector is moved once, to
// where the gates one after another would have put it. A brick of CNOTs
// swept gate by gate moves every vector k/2 times; here at most once.

#include <cstddef>
#include <cstdint>

#include "simulator/state/amplitude.h"
#include "simulator/kernels/wide_kernels.h"

namespace tessel {

// One swap gate in vector numbers (an index's bits from vector_lane_bits up):
// the vectors whose bits under `fixed` equal `pattern` trade places with those
// whose `target` bit differs.
struct VectorSwap {
    uint64_t fixed = 0, pattern = 0, target = 0;
};

// How many index bits the swaps of one run may cover together: their vectors
// are gathered in groups of 2^bits, which stay in the nearest cache.
inline constexpr unsigned vector_swap_bits = 8;

class VectorSwapRun {
public:
    // Whether `swap` can join the run: its target differs from the run's
    // targets and lies outside their fixed bits, its own fixed bits hold none
    // of the run's targets, and the run's bits stay within vector_swap_bits.
    bool can_take(const VectorSwap& swap) const;
    void take(const VectorSwap& swap);
    size_t size() const { return count_; }
    void clear() { count_ = 0, targets_ = 0, fixed_ = 0; }

    // Applies the run's swaps to the 2^qubit_count amplitudes at `state`
    // (qubit_count above every bit of the run plus two), on the calling
    // thread.
    void apply(amplitude* state, unsigned qubit_count) const;

private:
    static constexpr size_t capacity = vector_swap_bits;
    VectorSwap swaps_[capacity];
    size_t count_ = 0;
    uint64_t targets_ = 0, fixed_ = 0;
};

}  // namespace tessel
