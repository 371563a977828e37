/*
 * Compares a gate's two qubit lists and, when they differ, throws an error that prints both, so
 * the mismatch can be found in the graph.
 */
#include "graph/qubit_lists.h"

#include <stdexcept>

namespace tessel {

namespace {

std::string list_text(const std::vector<int>& values) {
    std::string text = "[";
    // The separator goes before every value but the first: {0, 2} becomes "[0, 2]" and an empty
    // list "[]".
    for (size_t i = 0; i < values.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(values[i]);
    return text + "]";
}

}  // namespace

void check_qubit_lists_agree(const std::vector<int>& qubits, const std::vector<int>& edge_qubits, bool call,
                             const std::string& name, igraph_integer_t vertex, const std::string* definition) {
    // Length and order count as well as the values: {0, 1} against {1, 0} is refused, since order
    // tells control from target.
    if (qubits == edge_qubits) return;
    std::string place = "vertex " + std::to_string(vertex);
    if (definition != nullptr) place += " (in definition \"" + *definition + "\")";
    const std::string what = (call ? "the call of \"" : "the gate \"") + name + "\"";
    throw std::runtime_error(what + " at " + place + " has \"qubits\" " + list_text(qubits) +
                             ", but its incoming edges carry \"qubit\" " + list_text(edge_qubits) +
                             "; both must name the same qubits in the same order");
}

}  // namespace tessel
