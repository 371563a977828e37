#pragma once

// Expansion of a circuit graph into the instruction model.

#include <igraph.h>

#include <vector>

#include "model/circuit_model.h"

namespace tessel {

// Walks `vertices` in order (a topological order of one circuit) and builds
// its Circuit: register vertices number the qubits and classical bits densely
// from 0, gates and measurements are placed as early as their qubits allow,
// calls are inlined with their definitions' parameter functions evaluated,
// conditions are attached and every measurement is a barrier.
//
// Every malformed input throws before anything is simulated: std::out_of_range
// for an undeclared qubit or classical bit id, or a register beyond the
// circuit's counts; std::runtime_error for everything else, naming the vertex
// (a gate or call whose "qubits" list disagrees with its incoming edges' "qubit"
// values among them); the attribute readers' own errors as they raise them.
// A call's gates are counted before it is expanded, and a call whose gates,
// with those before it, the memory available cannot hold is refused. Reads the graph: the
// calling thread must hold the interpreter lock.
Circuit build_circuit(const igraph_t* graph, const std::vector<igraph_integer_t>& vertices, int qubit_count,
                      int clbit_count);

// Throws build_circuit's std::runtime_error for counts it cannot build: a
// negative one, or more qubits than max_circuit_qubits.
void check_circuit_counts(int qubit_count, int clbit_count);

}  // namespace tessel
