#pragma once

// The independent circuits of a graph: its weakly connected components that
// hold at least one register vertex.

#include <igraph.h>

#include <vector>

namespace tessel {

struct QubitGroups {
    // Groups are numbered in the order of their smallest register vertex.
    int group_count = 0;
    // The group of every vertex, -1 for a vertex in no group.
    std::vector<int> group_of;
    // Every vertex's "type" as get_vertex_kinds reads it (-1 for None).
    std::vector<int> kinds;
};

// Needs the interpreter lock (it reads "type").
QubitGroups split_qubit_groups(const igraph_t* graph);

// For each group, the vertices of `order` that belong to it, in the order's
// sequence: a topological order restricted to the group.
std::vector<std::vector<igraph_integer_t>> group_vertex_lists(const QubitGroups& groups,
                                                              const std::vector<igraph_integer_t>& order);

// How many of `vertices` have the kind `code`; ids beyond `kinds` are skipped.
int count_vertices_of_type(const std::vector<int>& kinds, int code, const std::vector<igraph_integer_t>& vertices);

}  // namespace tessel
