#pragma once

// The loop every gate kernel runs: it visits the amplitude pairs (x, y) that
// differ only in the target bit, restricted to the indices whose fixed bits
// (controls, and the measured qubits a condition reads) hold given values.
// The pairs are numbered densely and walked as contiguous runs, so every gate
// streams through memory. The loop runs on the calling thread over a range of
// pair numbers: how the pairs are shared among threads is the caller's
// business (parallel_shares.h).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "simulator/kernels/fetch_plan.h"
#include "simulator/kernels/pair_space.h"
#include "simulator/kernels/prefetch.h"

namespace tessel {

// Maps a dense counter onto the indices whose special bits are 0, by
// inserting a zero bit at each special position (ascending).
class ZeroBitInserter {
public:
    ZeroBitInserter(const unsigned* ascending_positions, unsigned count) : count_(count) {
        for (unsigned k = 0; k < count; ++k) low_bits_[k] = (uint64_t{1} << ascending_positions[k]) - 1;
    }

    uint64_t operator()(uint64_t i) const {
        for (unsigned k = 0; k < count_; ++k) i = ((i & ~low_bits_[k]) << 1) | (i & low_bits_[k]);
        return i;
    }

private:
    std::array<uint64_t, 64> low_bits_;  // the first count_ are set
    unsigned count_ = 0;
};

namespace pair_loop_detail {

// The pairs of one PairSpace, numbered densely and walked in that order.
// The number f of a pair splits, from the low end, into l (the free bits below
// the lowest special bit s0), m (the free bits between s0 and the next special
// bit s1, or the top) and the block o (the rest of the free bits, then the
// pattern). Within a block, pair (m, l) has its x at base + m*2^(s0+1) + l.
struct Walk {
    unsigned low_bits;     // log2 L: free bits below s0
    unsigned middle_bits;  // log2 M: free bits between s0 and s1
    unsigned block_bits;   // free bits above s1
    uint64_t y_offset;     // in amplitudes
    FetchPlan plan;        // see fetch_plan.h
    uint64_t ones;
    const uint64_t* patterns;
    ZeroBitInserter insert;
    uint64_t high_free;     // the free index bits above s1
    unsigned regular_bits;  // free bits between s1 and the next special bit (or the top)

    uint64_t block_base(uint64_t o) const {
        const uint64_t pattern = o >> block_bits;
        const uint64_t high = o & ((uint64_t{1} << block_bits) - 1);
        return insert(high << (low_bits + middle_bits)) | ones | patterns[pattern];
    }

    // The base of block o + 1 from that of block o: the next value of the
    // free high bits, counted where they lie, within the same pattern.
    uint64_t next_block_base(uint64_t o, uint64_t base) const {
        const uint64_t next = o + 1;
        if ((next & ((uint64_t{1} << block_bits) - 1)) == 0) return block_base(next);
        return ((((base & high_free) | ~high_free) + 1) & high_free) | ones | patterns[next >> block_bits];
    }

    // Runs of 2 to 16 pairs whose y run follows their x run are a single
    // stream, as are adjacent pairs; the kernel walks it in parts
    // (gate_ops.h). The runs of a block go to the kernel in one call, since a
    // call per run costs more than the run.
    static constexpr uint64_t short_run_max = 16;

    // Blocks of fewer pairs than this (a fixed bit just above the target at
    // the bottom of the index, say) are walked pair by pair in line: a call
    // of the wide kernels costs more than the pairs it would take.
    static constexpr uint64_t small_block = 4;

    // Runs of 32 pairs and more are fetched by hand, one chunk of pairs at a
    // time. In the far plan, runs of 32 to 8192 pairs (two streams that hop
    // every run) are fetched a whole number of x-and-y blocks and at least
    // 8 KiB ahead, so that lines arrive in address order; the hardware
    // fetches longer runs. In the near plan, runs of any length are fetched
    // 1.5 KiB ahead (near_prefetch_distance, docs/simulator.md), for ops that
    // change x: the others read y alone, which the hardware fetches best.
    static constexpr uint64_t prefetch_chunk = 64;           // pairs between prefetches
    static constexpr uint64_t near_prefetch_distance = 192;  // in doubles

    // In the far plan, whole runs of 32 to 8192 pairs whose y run directly
    // follows their x run (the target is the lowest special bit) are staged
    // instead, for ops that change x: two streams taking turns a few KiB
    // apart cost more than one read in address order. So the x run is read
    // first, and stays in L1 or L2 while the pairs then walk the y run: the
    // lines go in address order. Longer runs are better fetched as two
    // streams. A core reads one stream in address order more slowly than
    // two, so the runs are staged in two parts side by side, far apart, each
    // chunk's lines fetched 2 KiB ahead within its part. And the parts take
    // turns: while the pairs of one part's run are walked, the next x run of
    // the other part is read, so that every stretch of the walk both reads
    // memory and computes (staged runs, docs/simulator.md).
    static constexpr unsigned staged_low_bits_min = 5, staged_low_bits_max = 13;
    static constexpr uint64_t staged_prefetch_distance = 256;  // in doubles
    static constexpr uint64_t staged_chunk = 64;  // pairs between prefetches

    bool y_run_follows_x_run() const { return y_offset == (uint64_t{1} << low_bits); }
    uint64_t block_doubles() const { return uint64_t{4} << low_bits; }  // an x run and a y run
    bool runs_are_staged() const {
        return plan == FetchPlan::far_and_staged && low_bits >= staged_low_bits_min && low_bits <= staged_low_bits_max && y_run_follows_x_run();
    }

    template <class Op>
    uint64_t prefetch_distance() const {  // in doubles; 0 for none
        if (low_bits < 5 || plan == FetchPlan::resident) return 0;
        if (plan == FetchPlan::near) return Op::changes_x ? near_prefetch_distance : 0;
        if (low_bits > 13) return 0;
        return block_doubles() * std::max<uint64_t>(1, 1024 / block_doubles());
    }

    // Reads the x run of the whole run at `read` into the cache while the
    // pairs of the whole run at `walk` are walked over its y run, a chunk of
    // each in turn; either may be null. Each run's lines are fetched in
    // address order.
    template <class Op>
    void read_while_walking(const double* read, double* walk, const Op& op) const {
        const uint64_t run = uint64_t{1} << low_bits;
        const uint64_t chunk = std::min(run, staged_chunk);
        for (uint64_t d = 0; d < 2 * run; d += 2 * chunk) {
            if (read != nullptr) {
                prefetch_for_write(read + d, staged_prefetch_distance, 2 * chunk);
                // One load per line.
                for (uint64_t line = 0; line < 2 * chunk; line += 8) {
                    static_cast<void>(*static_cast<const volatile double*>(read + d + line));
                }
            }
            if (walk != nullptr) {
                double* y = walk + 2 * run;
                prefetch_for_write(y + d, staged_prefetch_distance, 2 * chunk);
                op.contiguous(walk + d, y + d, chunk);
            }
        }
    }

    // `runs` whole runs from x, staged in two parts taking turns: the runs
    // go in the order first part's run 0, second part's run 0, first part's
    // run 1, ..., and any run left over last; each is read while the one
    // before it is walked.
    template <class Op>
    void walk_staged(double* x, uint64_t runs, const Op& op) const {
        const uint64_t part = runs / 2;
        const auto run_at = [this, x, part](uint64_t i) {
            const uint64_t index = i < 2 * part ? (i % 2) * part + i / 2 : i;
            return x + index * block_doubles();
        };
        read_while_walking(run_at(0), nullptr, op);
        for (uint64_t i = 0; i < runs; ++i) {
            read_while_walking(i + 1 < runs ? run_at(i + 1) : nullptr, run_at(i), op);
        }
    }

    // Pairs l to l + count - 1 of the run whose pair 0 has its x at run_x,
    // fetched `ahead` doubles in advance.
    template <class Op>
    void prefetched_run(double* run_x, uint64_t l, uint64_t count, uint64_t ahead, const Op& op) const {
        // Ops that leave x alone still fetch it on short runs: touching only
        // every other few lines is slower still. Where their y run follows
        // the x run, both are fetched as one stream in address order.
        const bool one_stream = !Op::changes_x && low_bits <= 8 && y_run_follows_x_run();
        for (uint64_t done = 0; done < count; done += prefetch_chunk) {
            const uint64_t chunk = std::min(prefetch_chunk, count - done);
            double* cx = run_x + 2 * (l + done);
            double* cy = cx + 2 * y_offset;
            if (one_stream) {
                prefetch_for_write(run_x + 4 * (l + done), ahead, 4 * chunk);
            } else {
                if (Op::changes_x || low_bits <= 8) prefetch_for_write(cx, ahead, 2 * chunk);
                prefetch_for_write(cy, ahead, 2 * chunk);
            }
            op.contiguous(cx, cy, chunk);
        }
    }

    // Visits the pairs numbered begin to end - 1.
    template <class Op>
    void run(double* amplitudes, uint64_t begin, uint64_t end, const Op& op) const {
        const uint64_t run = uint64_t{1} << low_bits;
        const uint64_t runs = uint64_t{1} << middle_bits;
        const unsigned inner_bits = low_bits + middle_bits;
        const uint64_t ahead = prefetch_distance<Op>();
        // Whole runs of a block that go out in one call.
        const bool short_runs = run <= short_run_max && y_run_follows_x_run();
        const bool staged = Op::changes_x && runs_are_staged();
        uint64_t f = begin;
        uint64_t o = f >> inner_bits;
        uint64_t base = block_base(o);
        while (f < end) {
            uint64_t m = (f >> low_bits) & (runs - 1);
            uint64_t l = f & (run - 1);
            const uint64_t block_end = std::min(end, (o + 1) << inner_bits);
            if (middle_bits == 0 && run <= short_run_max && y_run_follows_x_run() && f == o << inner_bits) {
                // s1 lies just above s0 (a control just above the target):
                // each block is one short run, and the blocks up to the next
                // special bit follow one another at a fixed stride.
                const uint64_t regular = uint64_t{1} << regular_bits;
                const uint64_t runs = std::min(regular - (o & (regular - 1)), (end - f) >> low_bits);
                if (runs > 0) {
                    op.short_runs(amplitudes + 2 * base, run, runs, uint64_t{8} << low_bits,
                                  plan == FetchPlan::resident);
                    f += runs << low_bits;
                    o += runs - 1;
                    if (f < end) base = block_base(++o);
                    continue;
                }
            }
            if ((uint64_t{1} << inner_bits) < small_block) {
                for (; f < block_end; ++f) {
                    double* x = amplitudes + 2 * (base + (((f >> low_bits) & (runs - 1)) << (low_bits + 1)) + (f & (run - 1)));
                    op(x, x + 2 * y_offset);
                }
            } else if (run == 1) {
                // s0 is bit 0: consecutive pairs lie two amplitudes apart.
                double* x = amplitudes + 2 * (base + 2 * m);
                const uint64_t count = block_end - f;
                if (y_offset == 1) {
                    op.adjacent(x, count, plan == FetchPlan::resident);
                } else {
                    for (uint64_t k = 0; k < count; ++k) op(x + 4 * k, x + 4 * k + 2 * y_offset);
                }
                f = block_end;
            } else {
                while (f < block_end) {
                    const uint64_t count = std::min(run - l, block_end - f);
                    double* x = amplitudes + 2 * (base + (m << (low_bits + 1)) + l);
                    const uint64_t whole_runs = (block_end - f) >> low_bits;
                    if (l == 0 && whole_runs > 0 && (short_runs || staged)) {
                        if (short_runs) {
                            op.short_runs(x, run, whole_runs, 4 * run, plan == FetchPlan::resident);
                        } else {
                            walk_staged(x, whole_runs, op);
                        }
                        f += whole_runs << low_bits;
                        m += whole_runs;
                        continue;
                    }
                    if (ahead == 0) {
                        op.contiguous(x, x + 2 * y_offset, count);
                    } else {
                        prefetched_run(x - 2 * l, l, count, ahead, op);
                    }
                    f += count;
                    l = 0;
                    ++m;
                }
            }
            if (f < end) base = next_block_base(o++, base);
        }
    }
};

}  // namespace pair_loop_detail

// Has op visit the selected pairs numbered begin to end - 1, through op(x, y)
// for a single pair (x and y point at {re, im}) or op.contiguous /
// op.adjacent / op.short_runs for runs of them, fetching amplitudes as `plan`
// says. The pairs are disjoint, so the order of visits cannot change any
// result, and neither can how a caller cuts the numbers into ranges.
template <class Op>
void walk_pairs(double* amplitudes, const PairSpace& space, const Op& op, uint64_t begin, uint64_t end,
                FetchPlan plan) {
    // The special positions, ascending: a few, sorted in place (a walk over a
    // small slice of a chunk costs less than a heap allocation would).
    std::array<unsigned, 64> special;
    unsigned count = 0;
    for (unsigned p : space.fixed) special[count++] = p;
    special[count++] = space.target;
    for (unsigned k = 1; k < count; ++k) {
        for (unsigned j = k; j > 0 && special[j - 1] > special[j]; --j) std::swap(special[j - 1], special[j]);
    }

    const unsigned s0 = special[0];
    const unsigned s1 = count > 1 ? special[1] : space.qubit_count;
    const unsigned free_bits = space.qubit_count - count;
    pair_loop_detail::Walk walk{s0,
                                      s1 - s0 - 1,
                                      free_bits - (s1 - 1),
                                      uint64_t{1} << space.target,
                                      plan,
                                      space.ones,
                                      space.patterns,
                                      ZeroBitInserter(special.data(), count),
                                      0,
                                      count < 2 ? 0u : (count > 2 ? special[2] : space.qubit_count) - s1 - 1};
    walk.high_free = walk.insert(((uint64_t{1} << walk.block_bits) - 1) << (walk.low_bits + walk.middle_bits));
    walk.run(amplitudes, begin, end, op);
}

}  // namespace tessel
