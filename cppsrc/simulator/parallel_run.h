#pragma once

// Independent circuits of one graph run as concurrent tasks, one per qubit
// group, their results joined as if the graph had run as one circuit.

#include <igraph.h>

#include <complex>
#include <functional>
#include <optional>
#include <vector>

namespace tessel {

// What running one circuit leaves: its probability vector and its final
// state (empty when the circuit measured).
struct CircuitOutput {
    std::vector<double> probabilities;
    std::vector<std::complex<double>> states;
};

// Runs one group's circuit from its vertex list, qubit count and classical
// bit count, filling the state and returning the probabilities. It is called
// on a task thread that does not hold the interpreter lock, so it takes the
// lock itself for exactly the time it reads the graph.
using GroupRunner = std::function<std::vector<double>(const std::vector<igraph_integer_t>& vertices, int qubits,
                                                      int clbits, std::vector<std::complex<double>>& states)>;

// Starts a task for every group that has qubit vertices (kind 5), each with
// the group's part of `order`, and joins their outputs in group order. The
// caller holds the interpreter lock; it is released while the tasks run and
// every task has finished when this returns or throws. A failed task's
// exception is rethrown, the first in group order. nullopt when no group has
// a qubit vertex, so no task started.
std::optional<CircuitOutput> run_groups_in_parallel(const igraph_t* graph, const std::vector<igraph_integer_t>& order,
                                                    const GroupRunner& runner);

// The tensor product of the groups' outputs, the first group's qubits most
// significant: what one circuit over all the groups' qubits gives. The state
// is empty when any group's is.
CircuitOutput combine_group_outputs(std::vector<CircuitOutput> outputs);

}  // namespace tessel
