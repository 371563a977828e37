/*
 * Runs a circuit graph on the state-vector engine and turns the outcome into probabilities, counts
 * and amplitudes. The graph is first copied and ordered, then simulated either as separate qubit
 * groups or as one circuit made of all groups. Both ways go through run_circuit, which builds the
 * circuit, runs the engine and hands back probabilities and state. Outcome keys and shot counts
 * are derived afterwards from the combined output.
 */
#include "basic_simulator.h"

#include <iostream>
#include <set>
#include <utility>

#include "circuit/circuit_builder.h"
#include "circuit/qubit_groups.h"
#include "graph_capsule.h"
#include "include/util/graph_attributes.h"
#include "include/util/igraph_errors.h"
#include "include/util/igraph_vectors.h"
#include "options.h"
#include "simulator/circuit_text.h"
#include "simulator/probabilities.h"
#include "simulator/parallel_run.h"
#include "simulator/state_engine.h"

namespace py = pybind11;

namespace {

int graph_count(const igraph_t* graph, const char* name) {
    return tessel::truncate_to_int(tessel::get_graph_number(graph, name),
                                   std::string("graph attribute \"") + name + "\"");
}

// One circuit over the whole graph: the groups one after another.
tessel::CircuitOutput run_sequentially(const igraph_t* graph, const std::vector<igraph_integer_t>& order,
                                       bool print_circuit) {
    std::vector<igraph_integer_t> vertices;
    // Joining the groups' lists keeps each group's vertices together, and the qubit and bit counts
    // below are those of the whole graph.
    for (const auto& list : tessel::group_vertex_lists(tessel::split_qubit_groups(graph), order)) {
        vertices.insert(vertices.end(), list.begin(), list.end());
    }
    const int qubits = graph_count(graph, "qnum");
    const int clbits = graph_count(graph, "cnum");
    tessel::CircuitOutput output;
    output.probabilities = BasicSimulator::run_circuit(graph, vertices, qubits, clbits, output.states, print_circuit);
    return output;
}

}  // namespace

std::vector<double> BasicSimulator::run_circuit(const igraph_t* graph, const std::vector<igraph_integer_t>& vertices,
                                                int qubit_count, int clbit_count,
                                                std::vector<std::complex<double>>& states, bool print_circuit) {
    tessel::Circuit circuit;
    {
        // The lock covers only the reading of the graph and ends with this block, before the
        // engine starts. The circuit is declared outside so that it outlives the block. A caller
        // that already holds the lock may enter too, since the acquire nests.
        py::gil_scoped_acquire locked;
        // Installed here as well as in execute because igraph can keep its error handler per
        // thread, and a group task may run on another thread.
        tessel::install_igraph_error_handler();
        circuit = tessel::build_circuit(graph, vertices, qubit_count, clbit_count);
    }
    if (print_circuit) std::cout << tessel::circuit_to_text(circuit) << std::endl;
    tessel::StateEngine engine(circuit);
    engine.run();
    auto probabilities = engine.probability_vector();
    states = engine.take_final_state();
    return probabilities;
}

Result BasicSimulator::execute(py::capsule capsule, py::dict options) {
    tessel::install_igraph_error_handler();
    Result result;
    // The copy must outlive the simulation: graph is a plain pointer into it, and the group tasks
    // capture that pointer.
    const tessel::GraphCopy copy(capsule);
    const igraph_t* graph = copy.get();
    const auto order = tessel::topological_order(graph);
    const bool parallel = tessel::option_or<bool>(options, "parallel", false);
    const bool print_circuit = tessel::option_or<bool>(options, "print_circuit", false);

    std::optional<tessel::CircuitOutput> output;
    if (parallel) {
        output = tessel::run_groups_in_parallel(
            graph, order,
            [graph, print_circuit](const std::vector<igraph_integer_t>& vertices, int qubits, int clbits,
                                   std::vector<std::complex<double>>& states) {
                return run_circuit(graph, vertices, qubits, clbits, states, print_circuit);
            });
    }
    // Without any group to run as a task, parallel mode gives what a
    // sequential run gives.
    if (!output) output = run_sequentially(graph, order, print_circuit);

    const int shots = tessel::option_or<int>(options, "shots", 1024);
    const auto mqubits = tessel::option_or<std::set<int>>(options, "mqubits", {});
    result.probabilities = tessel::make_probabilities(output->probabilities, mqubits);
    // Counts are made from the probabilities already reduced to the selected qubits, so this has
    // to follow the line above.
    result.counts = tessel::make_counts(result.probabilities, shots);
    result.states = std::move(output->states);
    return result;
}
