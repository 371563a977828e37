#include "simulator/gate_ops.h"

// The eight-lane helpers are inlined into each build; no vector crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tessel::gate_ops {

// One build per instruction set; the loader picks the widest one the
// processor has. Eight-lane vectors become one, two or four instructions.
#define TESSEL_WIDE __attribute__((target_clones("avx512f", "avx2", "avx", "default")))

#define TESSEL_CONTIGUOUS(Op)                                                                \
    TESSEL_WIDE void run_contiguous(const Op& op, double* x, double* y, uint64_t count) { \
        contiguous_in_lanes(op, x, y, count);                                                \
    }
#define TESSEL_SHORT_RUNS(Op)                                                                               \
    TESSEL_WIDE void run_short_runs(const Op& op, double* xy, uint64_t run, uint64_t runs, unsigned parts) { \
        short_runs_in_lanes(op, xy, run, runs, parts);                                                      \
    }
#define TESSEL_ADJACENT(Op)                                                                   \
    TESSEL_WIDE void run_adjacent(const Op& op, double* xy, uint64_t count, unsigned parts) { \
        adjacent_in_lanes(op, xy, count, parts);                                              \
    }

TESSEL_ALL_OPS(TESSEL_CONTIGUOUS)
TESSEL_ALL_OPS(TESSEL_SHORT_RUNS)
TESSEL_ALL_OPS(TESSEL_ADJACENT)

}  // namespace tessel::gate_ops
