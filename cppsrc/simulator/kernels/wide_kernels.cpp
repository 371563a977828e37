#include "simulator/kernels/gate_ops.h"

// The lane helpers are inlined into each build; no vector crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tessel::gate_ops {

bool processor_runs(KernelBuild build) {
    __builtin_cpu_init();
    switch (build) {
        case KernelBuild::avx512: return __builtin_cpu_supports("avx512f");
        case KernelBuild::avx: return __builtin_cpu_supports("avx");
        case KernelBuild::baseline: break;
    }
    return true;
}

std::atomic<KernelBuild>& kernel_build() {
    static std::atomic<KernelBuild> build{processor_runs(KernelBuild::avx512) ? KernelBuild::avx512
                                          : processor_runs(KernelBuild::avx)  ? KernelBuild::avx
                                                                              : KernelBuild::baseline};
    return build;
}

namespace {

// Each build uses vectors as wide as its registers. (Wider vectors would
// compute right, but GCC moves the lanes of some of their shuffles through
// memory one at a time: eight lanes built for AVX2 took up to fifteen times
// as long as four.)

#define TESSEL_BUILD(Op, name, target_name, V)                                                                   \
    __attribute__((target(target_name))) void contiguous_##name(const Op& op, double* x, double* y,               \
                                                                uint64_t count) {                                 \
        contiguous_in_lanes<V>(op, x, y, count);                                                                  \
    }                                                                                                             \
    __attribute__((target(target_name))) void short_runs_##name(const Op& op, double* xy, uint64_t run,           \
                                                                uint64_t runs, uint64_t stride, bool resident) {  \
        if (resident) return short_runs_in_lanes<V, true>(op, xy, run, runs, stride);                             \
        short_runs_in_lanes<V, false>(op, xy, run, runs, stride);                                                 \
    }                                                                                                             \
    __attribute__((target(target_name))) void adjacent_##name(const Op& op, double* xy, uint64_t count,           \
                                                              bool resident) {                                    \
        if (resident) return adjacent_in_lanes<V, true>(op, xy, count);                                           \
        adjacent_in_lanes<V, false>(op, xy, count);                                                               \
    }
#define TESSEL_BUILDS(Op)                      \
    TESSEL_BUILD(Op, avx512, "avx512f", lanes8) \
    TESSEL_BUILD(Op, avx, "avx", lanes4)        \
    TESSEL_BUILD(Op, baseline, "default", lanes2)

TESSEL_ALL_OPS(TESSEL_BUILDS)

}  // namespace

#define TESSEL_DISPATCH(kernel, ...)                                       \
    switch (kernel_build().load(std::memory_order_relaxed)) {              \
        case KernelBuild::avx512: return kernel##_avx512(__VA_ARGS__);     \
        case KernelBuild::avx: return kernel##_avx(__VA_ARGS__);           \
        case KernelBuild::baseline: break;                                 \
    }                                                                      \
    return kernel##_baseline(__VA_ARGS__);

#define TESSEL_KERNELS(Op)                                                                           \
    void run_contiguous(const Op& op, double* x, double* y, uint64_t count) {                        \
        TESSEL_DISPATCH(contiguous, op, x, y, count)                                                 \
    }                                                                                                \
    void run_short_runs(const Op& op, double* xy, uint64_t run, uint64_t runs, uint64_t stride,      \
                        bool resident) {                                                             \
        TESSEL_DISPATCH(short_runs, op, xy, run, runs, stride, resident)                             \
    }                                                                                                \
    void run_adjacent(const Op& op, double* xy, uint64_t count, bool resident) {                     \
        TESSEL_DISPATCH(adjacent, op, xy, count, resident)                                           \
    }

TESSEL_ALL_OPS(TESSEL_KERNELS)

}  // namespace tessel::gate_ops
