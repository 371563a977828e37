#pragma once

#include <pybind11/pybind11.h>

#include <igraph.h>

#include <vector>

#include "binding/result.h"
#include "simulator/engine/state_engine.h"

// The exact local state-vector simulator. Keeps nothing between calls.
class BasicSimulator {
public:
    // Options: "parallel" (bool), "print_circuit" (bool), "shots" (int from
    // 0, 1024), "mqubits" (set of the circuit's qubits; empty selects every
    // qubit), "sample" (bool: draw the counts at random instead of
    // apportioning them), "seed" (non-negative int for the draw) and
    // "print_plan" (bool: the cache blocks' statistics after each circuit).
    // They are all checked before anything runs.
    Result execute(pybind11::capsule graph, pybind11::dict options);

    // What to print while a circuit runs.
    struct Printing {
        bool circuit = false;
        bool plan = false;
    };

    // Builds the circuit of `vertices` (one topologically ordered circuit),
    // prints it to sys.stdout when asked, simulates it and returns what
    // `wanted` asks for with its final state (empty when it measured). Takes
    // the interpreter lock while it reads the graph and prints, and only
    // then, so a caller without the lock (a group task, or a sequential run
    // that let it go) leaves other Python threads running while the engine
    // runs.
    static tessel::RunOutcome run_circuit(const igraph_t* graph, const std::vector<igraph_integer_t>& vertices,
                                          int qubit_count, int clbit_count, const Printing& printing,
                                          const tessel::OutcomeRequest& wanted);
};
