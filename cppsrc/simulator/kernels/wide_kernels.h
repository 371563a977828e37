#pragma once

// The runs of pairs of every op, built for several instruction sets, each
// with vectors as wide as its registers, and picked once for the running
// processor (kernel_builds.h). Every lane gets the same operations in each
// build, so every processor gives the same bits. Included by gate_ops.h.

#include <atomic>
#include <cstdint>

// Every op.
#define TESSEL_ALL_OPS(M)                                                                       \
    M(Hadamard) M(Swap) M(PauliY) M(RealY) M(HalfX) M(HalfY) M(Diagonal) M(Matrix2) M(NegateUpper) \
    M(PhaseI) M(PhaseMinusI) M(PhaseT) M(PhaseTd) M(PhaseUpper)

namespace tessel {

// The sweeps over amplitudes in the cache (gate pairs, masked sweeps, runs of
// swaps) go a line of 64 bytes at a time: four amplitudes, an index's lowest
// two bits. Every build sweeps the same lines, a narrower one in several
// vectors, so every build takes the same gates into the same sweeps.
inline constexpr unsigned vector_lane_bits = 2;

}  // namespace tessel

namespace tessel::gate_ops {

// The builds: eight lanes with AVX-512, four with AVX, two with the baseline
// instruction set (SSE2).
enum class KernelBuild { avx512, avx, baseline };

bool processor_runs(KernelBuild build);

// "avx512", "avx" or "baseline".
const char* kernel_build_name(KernelBuild build);

// The build the kernels run: the widest the processor runs, unless set
// otherwise (the tests run every build the processor can).
std::atomic<KernelBuild>& kernel_build();

#define TESSEL_DECLARE_OP(Op) struct Op;
TESSEL_ALL_OPS(TESSEL_DECLARE_OP)
#undef TESSEL_DECLARE_OP

// `count` pairs; x amplitudes side by side from x, y amplitudes from y.
#define TESSEL_DECLARE_CONTIGUOUS(Op) void run_contiguous(const Op& op, double* x, double* y, uint64_t count);
// `runs` runs of `run` pairs `stride` doubles apart, each run's x amplitudes
// followed by its y amplitudes, walked in parts unless `resident` (already in
// the cache).
#define TESSEL_DECLARE_SHORT_RUNS(Op) \
    void run_short_runs(const Op& op, double* xy, uint64_t run, uint64_t runs, uint64_t stride, bool resident);
// `count` pairs laid out x, y, x, y, ... from xy, walked in parts unless
// `resident`.
#define TESSEL_DECLARE_ADJACENT(Op) void run_adjacent(const Op& op, double* xy, uint64_t count, bool resident);

TESSEL_ALL_OPS(TESSEL_DECLARE_CONTIGUOUS)
TESSEL_ALL_OPS(TESSEL_DECLARE_SHORT_RUNS)
TESSEL_ALL_OPS(TESSEL_DECLARE_ADJACENT)

#undef TESSEL_DECLARE_CONTIGUOUS
#undef TESSEL_DECLARE_SHORT_RUNS
#undef TESSEL_DECLARE_ADJACENT

}  // namespace tessel::gate_ops
