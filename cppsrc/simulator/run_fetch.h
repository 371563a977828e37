#pragma once

// How the pair walk brings runs of 32 to 8192 pairs into the cache. Such runs
// make two streams that hop every run. AMD's hardware prefetchers (measured
// on Zen 5) follow them badly, so there the walk fetches them by hand or
// stages them (pair_loop.h). Intel's follow them well, and there fetching by
// hand or staging cost up to a third more time (measured on a Xeon with
// AVX-512), so the walk leaves them to the hardware, and walks pairs that
// make a single stream in several parts side by side, since those
// prefetchers serve a core's several streams faster than one. Either way
// every pair gets the same arithmetic: only the order of memory traffic
// differs.

#include <atomic>

namespace tessel {

enum class RunFetch { by_hand, by_hardware };

inline RunFetch run_fetch_for_this_processor() {
    __builtin_cpu_init();
    return __builtin_cpu_is("amd") ? RunFetch::by_hand : RunFetch::by_hardware;
}

// The fetch every kernel uses; the processor's own unless set otherwise (the
// tests run both).
inline std::atomic<RunFetch>& run_fetch() {
    static std::atomic<RunFetch> fetch{run_fetch_for_this_processor()};
    return fetch;
}

}  // namespace tessel
