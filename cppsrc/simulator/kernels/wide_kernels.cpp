/*
 * Defines the out-of-line entry points through which runs of pairs reach the vector loops, and
 * holds the choice of instruction set. Each entry point hands in_build a small struct whose static
 * run is a template over the vector type V, and run passes the op and its pointers on to the
 * matching lane loop. The build choice is one process-wide atomic, filled from the processor's
 * features on first use.
 */
#include "simulator/kernels/kernel_builds.h"

// The lane helpers are inlined into each build; no vector crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tessel::gate_ops {

bool processor_runs(KernelBuild build) {
    // Lets the feature queries work even when a static initializer gets here before the runtime's
    // own setup has run.
    __builtin_cpu_init();
    switch (build) {
        case KernelBuild::avx512: return __builtin_cpu_supports("avx512f");
        case KernelBuild::avx: return __builtin_cpu_supports("avx");
        case KernelBuild::baseline: break;
    }
    return true;
}

const char* kernel_build_name(KernelBuild build) {
    switch (build) {
        case KernelBuild::avx512: return "avx512";
        case KernelBuild::avx: return "avx";
        case KernelBuild::baseline: break;
    }
    return "baseline";
}

// The widest build is tested first, since a processor with AVX-512 passes the AVX test too; one
// with AVX alone fails the first test and gets avx. The reference is writable and a store is not
// checked here, so ask processor_runs before setting a build.
std::atomic<KernelBuild>& kernel_build() {
    static std::atomic<KernelBuild> build{processor_runs(KernelBuild::avx512) ? KernelBuild::avx512
                                          : processor_runs(KernelBuild::avx)  ? KernelBuild::avx
                                                                              : KernelBuild::baseline};
    return build;
}

namespace {

struct Contiguous {
    template <class V, class Op>
    [[gnu::always_inline]] static void run(const Op op, double* x, double* y, uint64_t count) {
        contiguous_in_lanes<V>(op, x, y, count);
    }
};

struct ShortRuns {
    template <class V, class Op>
    [[gnu::always_inline]] static void run(const Op op, double* xy, uint64_t run, uint64_t runs, uint64_t stride,
                                           bool resident) {
        // Turns the runtime flag into a template argument, so it is tested once per call and not
        // inside the loop.
        if (resident) return short_runs_in_lanes<V, true>(op, xy, run, runs, stride);
        short_runs_in_lanes<V, false>(op, xy, run, runs, stride);
    }
};

struct Adjacent {
    template <class V, class Op>
    [[gnu::always_inline]] static void run(const Op op, double* xy, uint64_t count, bool resident) {
        if (resident) return adjacent_in_lanes<V, true>(op, xy, count);
        adjacent_in_lanes<V, false>(op, xy, count);
    }
};

}  // namespace

#define TESSEL_KERNELS(Op)                                                                                      \
    void run_contiguous(const Op& op, double* x, double* y, uint64_t count) {                                   \
        in_build<Contiguous>(op, x, y, count);                                                                  \
    }                                                                                                           \
    void run_short_runs(const Op& op, double* xy, uint64_t run, uint64_t runs, uint64_t stride, bool resident) { \
        in_build<ShortRuns>(op, xy, run, runs, stride, resident);                                               \
    }                                                                                                           \
    void run_adjacent(const Op& op, double* xy, uint64_t count, bool resident) {                                \
        in_build<Adjacent>(op, xy, count, resident);                                                            \
    }

// Fourteen ops times three shapes give 42 overloads, matching the header's declarations because
// both expand the same list.
TESSEL_ALL_OPS(TESSEL_KERNELS)

}  // namespace tessel::gate_ops
