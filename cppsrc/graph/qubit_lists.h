#pragma once

// A gate's qubits are written twice in a circuit graph: as the vertex's
// "qubits" list and as the "qubit" values of its incoming edges, in
// ascending edge id. The simulator reads the one and the NMR backend the
// other, so a graph where they differ would run one circuit on one backend
// and another on the other: both refuse it.

#include <igraph.h>

#include <string>
#include <vector>

namespace tessel {

// Throws std::runtime_error, naming the vertex and both lists, unless
// `qubits` (the "qubits" list) and `edge_qubits` (get_incoming_qubits) name
// the same qubits in the same order. `call` and `name` say what the vertex
// is (a call of `name`, or the gate `name`), `definition` the definition
// whose body holds it (null at top level). Inside a body both lists hold
// positions in the call's qubit list.
void check_qubit_lists_agree(const std::vector<int>& qubits, const std::vector<int>& edge_qubits, bool call,
                             const std::string& name, igraph_integer_t vertex, const std::string* definition);

}  // namespace tessel
