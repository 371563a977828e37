#include "simulator/blocked_execution.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "simulator/gate_kernels.h"
#include "simulator/parallel_shares.h"
#include "simulator/prefetch.h"

namespace tessel {

namespace {

// A condition's satisfying patterns are sorted by chunk once per block; with
// more than this many, the gate runs alone.
constexpr uint64_t max_block_patterns = 64;

uint64_t bit(unsigned position) { return uint64_t{1} << position; }
unsigned bit_count(uint64_t mask) { return static_cast<unsigned>(__builtin_popcountll(mask)); }

// Spreads the low bits of `value` over the set bits of `mask`, lowest first.
uint64_t deposit(uint64_t value, uint64_t mask) {
    uint64_t result = 0;
    for (; mask != 0; mask &= mask - 1, value >>= 1) {
        if (value & 1) result |= mask & (~mask + 1);
    }
    return result;
}

// The next larger value whose bits all lie in `mask`; 0 after the largest.
uint64_t next_within(uint64_t value, uint64_t mask) { return ((value | ~mask) + 1) & mask; }

// Where index bit `position` lies within a chunk of `set`.
unsigned local_position(unsigned position, uint64_t set) { return bit_count(set & (bit(position) - 1)); }

// The bits of `mask` (all in `set`) moved to their places within a chunk.
uint64_t local_mask(uint64_t mask, uint64_t set) {
    uint64_t local = 0;
    for (; mask != 0; mask &= mask - 1) local |= bit(local_position(static_cast<unsigned>(__builtin_ctzll(mask)), set));
    return local;
}

// A block's gate as its chunks see it.
class ChunkGate {
public:
    ChunkGate(const PositionedGate& gate, uint64_t set) : arithmetic_(gate.arithmetic) {
        space_.qubit_count = bit_count(set);
        space_.target = local_position(gate.target, set);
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
                space_.fixed.push_back(local_position(position, set));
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
            keyed.emplace_back(pattern & outside_, local_mask(pattern & inside, set));
        };
        if (gate.condition) {
            gate.condition->for_each_satisfying(add);
        } else {
            add(0);
        }
        std::sort(keyed.begin(), keyed.end());
        for (const auto& [outside_bits, local] : keyed) {
            if (groups_.empty() || groups_.back().outside_bits != outside_bits) {
                groups_.push_back(Group{outside_bits, patterns_.size(), patterns_.size()});
            }
            patterns_.push_back(local);
            ++groups_.back().end;
        }
    }

    // Applies the gate to the chunk whose outside bits are those of `base`.
    void apply(amplitude* chunk, uint64_t base) {
        const uint64_t key = base & outside_;
        const auto group = std::find_if(groups_.begin(), groups_.end(),
                                        [key](const Group& g) { return g.outside_bits == key; });
        if (group == groups_.end()) return;
        space_.patterns = patterns_.data() + group->begin;
        space_.pattern_count = group->end - group->begin;
        apply_pairs(chunk, arithmetic_, space_, 0, pair_count(space_), FetchPlan::resident);
    }

private:
    struct Group {
        uint64_t outside_bits;
        size_t begin, end;
    };

    GateArithmetic arithmetic_;
    PairSpace space_;       // over the chunk's positions
    uint64_t outside_ = 0;  // fixed positions outside the set
    std::vector<Group> groups_;
    std::vector<uint64_t> patterns_;
};

// The runs of the chunk at `base`: `run` amplitudes at each offset within
// `high`, in ascending order, copied to or from a buffer one after another.
// The runs lie far apart, too many streams for the hardware to fetch ahead, so
// the run a few KiB further on is fetched by hand while each is copied.
template <bool ToBuffer>
void copy_runs(amplitude* base, amplitude* buffer, uint64_t high, uint64_t run) {
    constexpr uint64_t ahead_bytes = 4096;
    const uint64_t run_bytes = run * sizeof(amplitude);
    const uint64_t ahead_runs = std::max<uint64_t>(1, ahead_bytes / run_bytes);
    uint64_t offset = 0, ahead = 0;
    for (uint64_t k = 0; k < ahead_runs && (k == 0 || ahead != 0); ++k) ahead = next_within(ahead, high);
    do {
        if (ahead != 0) prefetch_for_write(reinterpret_cast<const double*>(base + ahead), 0, 2 * run);
        if constexpr (ToBuffer) {
            std::memcpy(buffer, base + offset, run_bytes);
        } else {
            std::memcpy(base + offset, buffer, run_bytes);
        }
        buffer += run;
        offset = next_within(offset, high);
        if (ahead != 0) ahead = next_within(ahead, high);
    } while (offset != 0);
}

}  // namespace

BlockSettings default_block_settings() {
    constexpr long assumed_l2_bytes = 1L << 20;
    long l2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
    if (l2 <= 0) l2 = assumed_l2_bytes;
    unsigned set_size = 0;
    while ((sizeof(amplitude) << (set_size + 1)) <= static_cast<unsigned long>(l2) / 2) ++set_size;
    BlockSettings settings;
    settings.set_size = std::max(set_size, 8u);
    settings.low_bits = 4;
    settings.min_gates = 2;
    return settings;
}

bool joins_blocks(const PositionedGate& gate) {
    return !gate.condition || gate.condition->satisfying_count() <= max_block_patterns;
}

amplitude* BlockRunner::buffer(unsigned thread, unsigned set_size) {
    StateVector& held = buffers_[thread];
    if (held.size() != (size_t{1} << set_size)) held = StateVector(set_size);
    return held.data();
}

void BlockRunner::run(amplitude* state, const std::vector<PositionedGate>& gates, const PlanStep& step) {
    const uint64_t set = step.positions;
    const unsigned set_size = bit_count(set);
    const uint64_t outside = (bit(qubit_count_) - 1) & ~set;
    // The set's lowest positions make contiguous runs; the rest of it, `high`,
    // says where the runs lie.
    const uint64_t run = bit(static_cast<unsigned>(__builtin_ctzll(~set)));
    const uint64_t high = set & ~(run - 1);
    const bool in_place = high == 0;

    std::vector<ChunkGate> block;
    block.reserve(step.count);
    for (size_t g = step.first; g < step.first + step.count; ++g) block.emplace_back(gates[g], set);
    if (!in_place) {
        buffers_.resize(std::max<size_t>(buffers_.size(), share_thread_limit()));
        for (unsigned t = 0; t < share_thread_limit(); ++t) buffer(t, set_size);
    }

    // Each thread points its copies of the gates' spaces at its own chunks'
    // patterns.
    std::vector<std::vector<ChunkGate>> per_thread(share_thread_limit(), block);
    // The threads take a few neighbouring chunks at a time: the runs of
    // neighbouring chunks lie side by side, and a thread that reads them in
    // turn finds memory rows open. Taking them in turn, rather than each
    // thread half of them, keeps both busy where a control outside the set
    // makes some chunks cheaper than others.
    const uint64_t chunks = bit(qubit_count_ - set_size);
    uint64_t taken = 16;  // a power of two, which the count of chunks is too
    while (taken > 1 && taken * 8 * share_thread_limit() > chunks) taken /= 2;
    for_each_item_in_turn(chunks / taken, [&](uint64_t group, unsigned thread) {
        uint64_t base = deposit(group * taken, outside);
        for (uint64_t c = 0; c < taken; ++c, base = next_within(base, outside)) {
            amplitude* chunk = in_place ? state + base : buffers_[thread].data();
            if (!in_place) copy_runs<true>(state + base, chunk, high, run);
            for (ChunkGate& gate : per_thread[thread]) gate.apply(chunk, base);
            if (!in_place) copy_runs<false>(state + base, chunk, high, run);
        }
    });
}

}  // namespace tessel
