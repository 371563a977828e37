#pragma once

#include <igraph.h>

#include <vector>

namespace tessel {

// Every vertex reachable from `definition` along outgoing edges, the
// definition itself left out, in a topological order of the body: the
// reverse of the order in which a depth-first search from the definition,
// taking neighbours in ascending id, finishes them. Costs time in the size of
// the body, not of the graph. Calls igraph: needs the interpreter lock.
std::vector<igraph_integer_t> definition_body_order(const igraph_t* graph, igraph_integer_t definition);

}  // namespace tessel
