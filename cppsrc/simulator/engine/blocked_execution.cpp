#include "simulator/engine/blocked_execution.h"

#include <immintrin.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "simulator/engine/chunk_gate.h"
#include "simulator/kernels/gate_kernels.h"
#include "simulator/kernels/index_bits.h"
#include "simulator/kernels/kernel_builds.h"
#include "simulator/state/parallel_shares.h"
#include "simulator/kernels/prefetch.h"
#include "simulator/kernels/wide_kernels.h"

// The lane helpers are inlined into each build; no vector crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tessel {

namespace {

using namespace index_bits;

// A condition's satisfying patterns are sorted by chunk once per block; with
// more than this many, the gate runs alone.
constexpr uint64_t max_block_patterns = 64;


// Stores v at p without first reading its line into the cache; p is aligned
// to the vector.
__attribute__((target("avx512f"))) inline void stream(double* p, const gate_ops::lanes8& v) {
    _mm512_stream_pd(p, reinterpret_cast<__m512d>(v));
}
__attribute__((target("avx"))) inline void stream(double* p, const gate_ops::lanes4& v) {
    _mm256_stream_pd(p, reinterpret_cast<__m256d>(v));
}
inline void stream(double* p, const gate_ops::lanes2& v) { _mm_stream_pd(p, reinterpret_cast<__m128d>(v)); }

// Copies `doubles` doubles (a multiple of the vector's, `to` aligned to it)
// with stores that go to memory without first reading the lines into the
// cache.
struct StreamLines {
    template <class V>
    [[gnu::always_inline]] static void run(double* to, const double* from, uint64_t doubles) {
        for (uint64_t i = 0; i < doubles; i += gate_ops::doubles_in<V>) stream(to + i, gate_ops::load<V>(from + i));
    }
};

// The runs of the chunk at `base` (`run` amplitudes at each offset within
// `high`, in ascending order) copied one after another into `buffer`. The runs
// lie far apart, too many streams for the hardware to fetch ahead, so the run
// a few KiB further on is fetched by hand while each is copied.
void gather_runs(const amplitude* base, amplitude* buffer, uint64_t high, uint64_t run) {
    constexpr uint64_t ahead_bytes = 4096;
    const uint64_t run_bytes = run * sizeof(amplitude);
    const uint64_t ahead_runs = std::max<uint64_t>(1, ahead_bytes / run_bytes);
    uint64_t offset = 0, ahead = 0;
    for (uint64_t k = 0; k < ahead_runs && (k == 0 || ahead != 0); ++k) ahead = next_within(ahead, high);
    do {
        if (ahead != 0) prefetch_for_write(reinterpret_cast<const double*>(base + ahead), 0, 2 * run);
        std::memcpy(buffer, base + offset, run_bytes);
        buffer += run;
        offset = next_within(offset, high);
        if (ahead != 0) ahead = next_within(ahead, high);
    } while (offset != 0);
}

// The same back from `buffer` to the runs, with stores that bypass the cache:
// a store that misses would first read its line from memory, though the runs
// overwrite their lines whole, and nothing reads them again before the next
// block gathers them from memory (scatter_runs in docs/simulator.md). The
// caller fences the stores before other threads read the runs.
void scatter_runs(amplitude* base, const amplitude* buffer, uint64_t high, uint64_t run) {
    const uint64_t doubles = 2 * run;
    const auto aligned = [](const void* p, uintptr_t bytes) { return reinterpret_cast<uintptr_t>(p) % bytes == 0; };
    const bool lines = doubles % 8 == 0 && aligned(base, 64) && aligned(buffer, 64);
    const bool pairs = aligned(base, 16) && aligned(buffer, 16);
    uint64_t offset = 0;
    do {
        auto* to = reinterpret_cast<double*>(base + offset);
        const auto* from = reinterpret_cast<const double*>(buffer);
        if (lines) {
            gate_ops::in_build<StreamLines>(to, from, doubles);
        } else if (pairs) {
            // Pairs of doubles, in any build.
            gate_ops::in_baseline<StreamLines, double*, const double*, uint64_t>(to, from, doubles);
        } else {
            std::memcpy(to, from, doubles * sizeof(double));
        }
        buffer += run;
        offset = next_within(offset, high);
    } while (offset != 0);
}

}  // namespace

BlockSettings default_block_settings() {
    constexpr long assumed_l2_bytes = 1L << 20;
    long l2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
    if (l2 <= 0) l2 = assumed_l2_bytes;
    unsigned tile_size = 0;
    while ((sizeof(amplitude) << (tile_size + 1)) <= static_cast<unsigned long>(l2) / 2) ++tile_size;
    tile_size = std::max(tile_size, 8u);
    // Chunks of eight tiles where the L3 cache holds every thread's chunk in
    // half of it (chunks of eight tiles, docs/simulator.md).
    const long l3 = sysconf(_SC_LEVEL3_CACHE_SIZE);
    unsigned tile_bits = l3 > 0 ? 3 : 0;
    while (tile_bits > 0 && (sizeof(amplitude) << (tile_size + tile_bits)) * share_thread_limit() >
                                  static_cast<unsigned long>(l3) / 2) {
        --tile_bits;
    }
    BlockSettings settings;
    settings.set_size = tile_size + tile_bits;
    settings.tile_size = tile_bits > 0 ? tile_size : 0;
    // Runs of 32 amplitudes (512 bytes): shorter runs gather more slowly
    // (low_bits, docs/simulator.md).
    settings.low_bits = 5;
    settings.min_gates = 2;
    return settings;
}

BlockSettings fit_to_state(const BlockSettings& settings, unsigned qubit_count) {
    BlockSettings fitted = settings;
    if (settings.tile_size == 0 || settings.set_size + 2 <= qubit_count) return fitted;
    if (qubit_count >= settings.tile_size + 3) {
        fitted.set_size = qubit_count - 2;
    } else {
        fitted.set_size = settings.tile_size;
        fitted.tile_size = 0;
    }
    return fitted;
}

bool joins_blocks(const PositionedGate& gate) {
    return !gate.condition || gate.condition->satisfying_count() <= max_block_patterns;
}

std::vector<std::optional<unsigned>> block_targets(const std::vector<PositionedGate>& gates,
                                                   unsigned position_limit) {
    std::vector<std::optional<unsigned>> targets;
    targets.reserve(gates.size());
    for (const PositionedGate& gate : gates) {
        if (!joins_blocks(gate)) {
            targets.emplace_back();
        } else if (changes_amplitudes(gate.arithmetic.code) && !mixes_pairs(gate.arithmetic.code)) {
            targets.emplace_back(no_position_needed);
        } else {
            targets.push_back(gate.target < position_limit ? std::optional<unsigned>(gate.target) : std::nullopt);
        }
    }
    return targets;
}

amplitude* BlockRunner::buffer(unsigned thread, unsigned set_size) {
    StateVector& held = buffers_[thread];
    if (held.size() != (size_t{1} << set_size)) held = StateVector(set_size);
    return held.data();
}

void BlockRunner::run(amplitude* state, const std::vector<PositionedGate>& gates, const PlanStep& step,
                      uint64_t index_offset) {
    const uint64_t set = step.positions;
    const unsigned set_size = count(set);
    const uint64_t outside = (bit(qubit_count_) - 1) & ~set;
    // The set's lowest positions make contiguous runs; the rest of it, `high`,
    // says where the runs lie.
    const uint64_t run = bit(static_cast<unsigned>(__builtin_ctzll(~set)));
    const uint64_t high = set & ~(run - 1);
    const bool in_place = high == 0;

    std::vector<ChunkGate> block;
    block.reserve(step.count);
    for (size_t g = step.first; g < step.first + step.count; ++g) {
        block.emplace_back(gates[g], set, tile_size_);
    }
    if (!in_place) {
        buffers_.resize(std::max<size_t>(buffers_.size(), share_thread_limit()));
        for (unsigned t = 0; t < share_thread_limit(); ++t) buffer(t, set_size);
    }

    // Each thread points its copies of the gates' spaces at its own chunks'
    // patterns.
    std::vector<std::vector<ChunkGate>> per_thread(share_thread_limit(), block);
    std::vector<std::vector<const ChunkGate*>> selected(share_thread_limit());
    // The threads take a few neighbouring chunks at a time: the runs of
    // neighbouring chunks lie side by side, and a thread that reads them in
    // turn finds memory rows open. Taking them in turn, rather than each
    // thread half of them, keeps both busy where a control outside the set
    // makes some chunks cheaper than others, or where one thread is held up;
    // the last few go one at a time, so that the threads finish the block
    // together.
    const uint64_t chunks = bit(qubit_count_ - set_size);
    uint64_t taken = 16;  // a power of two, which the count of chunks is too
    while (taken > 1 && taken * 8 * share_thread_limit() > chunks) taken /= 2;
    const uint64_t grouped = chunks / taken - std::min<uint64_t>(chunks / taken, share_thread_limit());
    for_each_item_in_turn(grouped + (chunks - grouped * taken), [&](uint64_t item, unsigned thread) {
        const bool group = item < grouped;
        uint64_t base = deposit(group ? item * taken : grouped * taken + (item - grouped), outside);
        std::vector<const ChunkGate*>& acting = selected[thread];
        for (uint64_t c = 0; c < (group ? taken : 1); ++c, base = next_within(base, outside)) {
            acting.clear();
            for (ChunkGate& gate : per_thread[thread]) {
                if (gate.select(base | index_offset)) acting.push_back(&gate);
            }
            // A chunk that no gate changes (controls or a condition outside
            // the set rule them all out) makes no trip through memory.
            if (acting.empty()) continue;
            amplitude* chunk = in_place ? state + base : buffers_[thread].data();
            if (!in_place) gather_runs(state + base, chunk, high, run);
            apply_in_tiles(chunk, set_size, acting);
            if (!in_place) {
                scatter_runs(state + base, chunk, high, run);
                _mm_sfence();
            }
        }
    });
}

void BlockRunner::apply_in_tiles(amplitude* chunk, unsigned set_size,
                                 const std::vector<const ChunkGate*>& acting) const {
    // Runs of at least two gates that fit a tile go tile by tile, each
    // tile kept in a nearer cache through the whole run; the other gates
    // sweep the whole chunk. Within a gate, pairs are independent, so each
    // amplitude sees the same operations in the same order either way.
    const auto fits_from = [&](size_t g) {
        return g + 1 < acting.size() && acting[g]->fits_tile() && acting[g + 1]->fits_tile();
    };
    size_t g = 0;
    while (g < acting.size()) {
        size_t end = g;
        if (fits_from(g)) {
            while (end < acting.size() && acting[end]->fits_tile()) ++end;
            const uint64_t tile_amplitudes = bit(tile_size_);
            for (uint64_t tile = 0; tile < bit(set_size); tile += tile_amplitudes) {
                apply_run(chunk + tile, tile_size_, acting, g, end, true);
            }
        } else {
            end = g + 1;
            while (end < acting.size() && !fits_from(end)) ++end;
            apply_run(chunk, set_size, acting, g, end, false);
        }
        g = end;
    }
}

void BlockRunner::apply_run(amplitude* chunk, unsigned positions, const std::vector<const ChunkGate*>& acting,
                            size_t first, size_t end, bool tile) {
    // Two at a time where they can share a sweep (a gate that does nothing
    // here does not keep two others apart); swap gates in a row as one
    // permutation, where they make one.
    const ChunkGate* waiting = nullptr;
    VectorSwapRun swaps;
    for (size_t g = first; g < end; ++g) {
        swaps.clear();
        size_t after = g;
        for (VectorSwap swap; after < end && acting[after]->vector_swap(swap) && swaps.can_take(swap); ++after) {
            swaps.take(swap);
        }
        if (swaps.size() >= 2) {
            if (waiting != nullptr) waiting->apply(chunk, tile);
            waiting = nullptr;
            swaps.apply(chunk, positions);
            g = after - 1;
            continue;
        }
        const ChunkGate& gate = *acting[g];
        if (waiting != nullptr && gate.pairs() && ChunkGate::apply_pair(chunk, *waiting, gate, tile)) {
            waiting = nullptr;
            continue;
        }
        if (waiting != nullptr) waiting->apply(chunk, tile);
        waiting = gate.pairs() ? &gate : nullptr;
        if (waiting == nullptr) gate.apply(chunk, tile);
    }
    if (waiting != nullptr) waiting->apply(chunk, tile);
}

}  // namespace tessel
