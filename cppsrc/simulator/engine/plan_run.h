#pragma once

// The loop every engine runs, on one state or on a rank's share of one: the
// circuit's gates planned into blocks over the index bits the memory holds,
// each block run chunk by chunk, and each gate outside a block handed back to
// the engine, which alone knows what such a gate needs there.

#include <cstdint>
#include <vector>

#include "simulator/engine/blocked_execution.h"
#include "simulator/plan/block_planner.h"
#include "simulator/plan/gate_sequence.h"
#include "simulator/state/amplitude.h"

namespace tessel {

// Plans `gates` over the `bits` index bits of `state` into `plan`, then runs
// it: `index_offset` holds the index bits above the state's own (a rank's
// share), and `alone(gate)` applies a gate that runs outside any block.
template <class Alone>
void run_plan(amplitude* state, unsigned bits, uint64_t index_offset, const std::vector<PositionedGate>& gates,
              const BlockSettings& settings, BlockPlan& plan, Alone alone) {
    const BlockSettings blocks = fit_to_state(settings, bits);
    plan = plan_blocks(block_targets(gates, bits), bits, blocks);

    BlockRunner blocked(bits, blocks.tile_size);
    for (const PlanStep& step : plan.steps) {
        if (step.blocked()) {
            blocked.run(state, gates, step, index_offset);
        } else {
            for (size_t g = step.first; g < step.first + step.count; ++g) alone(gates[g]);
        }
    }
}

}  // namespace tessel
