#pragma once

// Independent circuits of one graph run as concurrent tasks, one per qubit
// group, their results joined as if the graph had run as one circuit.

#include <igraph.h>

#include <functional>
#include <vector>

#include "simulator/state/state_vector.h"

namespace tessel {

// What running one circuit leaves: its probability vector and its final
// state (empty when the circuit measured).
struct CircuitOutput {
    ProbabilityVector probabilities;
    StateVector states;
};

// One circuit to run: its vertices in topological order, with its qubit
// and classical bit counts. A sequential run has one, the whole circuit; a
// parallel run one per group.
struct CircuitTask {
    std::vector<igraph_integer_t> vertices;
    int qubits = 0;
    int clbits = 0;
};

// Runs one group's circuit from its vertex list, qubit count and classical
// bit count. It is called on a task thread that does not hold the
// interpreter lock, so it takes the lock itself for exactly the time it reads
// the graph.
using GroupRunner =
    std::function<CircuitOutput(const std::vector<igraph_integer_t>& vertices, int qubits, int clbits)>;

// A task for every group that has qubit vertices (kind 5), with the group's
// part of `order` and its counts of qubit and classical bit vertices, in
// group order; empty when no group has a qubit vertex. Needs the interpreter
// lock. Throws std::runtime_error when the groups together have more qubits
// than one circuit can: their joined result spans them all.
std::vector<CircuitTask> plan_group_tasks(const igraph_t* graph, const std::vector<igraph_integer_t>& order);

// Runs the tasks (at least one) concurrently and joins their outputs in task
// order; a lone task, or tasks too small to gain from threads of their own,
// run one after another on the calling thread. The caller holds the
// interpreter lock; it is released while the tasks run and every task has
// finished when this returns or throws. A failed task's exception is
// rethrown, the first in task order.
CircuitOutput run_group_tasks(const std::vector<CircuitTask>& tasks, const GroupRunner& runner);

// The tensor product of the groups' outputs, the first group's qubits most
// significant: what one circuit over all the groups' qubits gives. The state
// is empty when any group's is.
CircuitOutput combine_group_outputs(std::vector<CircuitOutput> outputs);

}  // namespace tessel
