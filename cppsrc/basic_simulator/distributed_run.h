#pragma once

// BasicSimulator.execute with "distributed": one circuit over the whole graph
// with its state split over the ranks (distributed_engine.h), every rank
// returning the same Result.

#include <igraph.h>

#include "basic_simulator/parallel_run.h"
#include "basic_simulator/simulator_options.h"
#include "binding/result.h"

namespace tessel {

// Needs the interpreter lock; lets it go while the ranks compute. Every
// failure reaches every rank as the same exception.
Result run_distributed(const igraph_t* graph, const CircuitTask& whole, const SimulatorOptions& o);

}  // namespace tessel
