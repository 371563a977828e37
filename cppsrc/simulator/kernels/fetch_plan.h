#pragma once

// How the pair walk brings amplitudes into the cache ahead of the pairs. The
// best plan depends on the processor's hardware prefetchers; either way every
// pair gets the same arithmetic: only the order of memory traffic differs.
//
// The plans differ in runs of 32 pairs and more, whose x and y make two
// streams. (Pairs that make a single stream are walked in four parts under
// both, each fetched a little ahead: see in_parts in gate_ops.h.)
//
// far_and_staged (AMD): runs of 32 to 8192 pairs hop every run, which these
// prefetchers follow badly, so such runs are fetched by hand at least 8 KiB
// ahead, or staged in two parts (pair_loop.h). Longer runs are left to the
// hardware.
//
// near (Intel): these prefetchers follow the two streams of any run, but a
// core gets its full bandwidth only with streams fetched a little ahead.
// Runs of 32 pairs and more are fetched by hand 1.5 KiB ahead (for ops that
// change x).
//
// What each plan measured on each processor: FetchPlan in docs/simulator.md.
//
// resident: the amplitudes are already in the core's cache (a block's chunk,
// blocked_execution.h): nothing is fetched ahead and nothing is staged.

#include <atomic>

namespace tessel {

enum class FetchPlan { far_and_staged, near, resident };

inline FetchPlan fetch_plan_for_this_processor() {
    __builtin_cpu_init();
    return __builtin_cpu_is("amd") ? FetchPlan::far_and_staged : FetchPlan::near;
}

// The plan of every walk over the whole state; the processor's own unless set
// otherwise (the tests run both).
inline std::atomic<FetchPlan>& fetch_plan() {
    static std::atomic<FetchPlan> plan{fetch_plan_for_this_processor()};
    return plan;
}

}  // namespace tessel
