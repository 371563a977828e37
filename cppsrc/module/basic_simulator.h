#pragma once

#include <pybind11/pybind11.h>

#include <igraph.h>

#include <complex>
#include <vector>

#include "result.h"

// The exact local state-vector simulator. Keeps nothing between calls.
class BasicSimulator {
public:
    // Options: "parallel" (bool), "print_circuit" (bool), "shots" (int from
    // 0, 1024) and "mqubits" (set of the circuit's qubits; empty selects
    // every qubit). They are all checked before anything runs.
    Result execute(pybind11::capsule graph, pybind11::dict options);

    // Builds the circuit of `vertices` (one topologically ordered circuit),
    // prints it to sys.stdout when asked, simulates it and returns its
    // probability vector, leaving the final state in `states` (empty when it
    // measured). Takes the interpreter lock while it reads the graph and
    // prints, and only then, so a caller without the lock (a group task, or
    // a sequential run that let it go) leaves other Python threads running
    // while the engine runs.
    static std::vector<double> run_circuit(const igraph_t* graph, const std::vector<igraph_integer_t>& vertices,
                                           int qubit_count, int clbit_count,
                                           std::vector<std::complex<double>>& states, bool print_circuit);
};
