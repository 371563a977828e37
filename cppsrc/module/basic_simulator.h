#pragma once

#include <pybind11/pybind11.h>

#include <igraph.h>

#include <complex>
#include <vector>

#include "result.h"

// The exact local state-vector simulator. Keeps nothing between calls.
class BasicSimulator {
public:
    // Options: "parallel" (bool), "print_circuit" (bool), "shots" (int, 1024)
    // and "mqubits" (set of ints; empty selects every qubit).
    Result execute(pybind11::capsule graph, pybind11::dict options);

    // Builds the circuit of `vertices` (one topologically ordered circuit),
    // prints it when asked, simulates it and returns its probability vector,
    // leaving the final state in `states` (empty when it measured). Takes the
    // interpreter lock while it reads the graph, and only then, so a group
    // task may call it without the lock.
    static std::vector<double> run_circuit(const igraph_t* graph, const std::vector<igraph_integer_t>& vertices,
                                           int qubit_count, int clbit_count,
                                           std::vector<std::complex<double>>& states, bool print_circuit);
};
