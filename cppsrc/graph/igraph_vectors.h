#pragma once

// Owning wrappers for the igraph vectors that the graph walks fill.

#include "graph/igraph_errors.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace tessel {

class igraph_int_vector {
public:
    igraph_int_vector() { check_igraph(igraph_vector_int_init(&v_, 0)); }
    ~igraph_int_vector() { igraph_vector_int_destroy(&v_); }
    igraph_int_vector(const igraph_int_vector&) = delete;
    igraph_int_vector& operator=(const igraph_int_vector&) = delete;

    igraph_vector_int_t* get() { return &v_; }
    igraph_integer_t size() const { return igraph_vector_int_size(&v_); }
    igraph_integer_t operator[](igraph_integer_t i) const { return VECTOR(v_)[i]; }
    std::vector<igraph_integer_t> to_vector() const {
        return std::vector<igraph_integer_t>(VECTOR(v_), VECTOR(v_) + size());
    }

private:
    igraph_vector_int_t v_;
};

// Throws std::runtime_error naming the first vertex with an edge to itself.
// igraph's topological sort passes over such a loop as if it were not there.
inline void refuse_self_loops(const igraph_t* graph) {
    const igraph_integer_t edges = igraph_ecount(graph);
    for (igraph_integer_t e = 0; e < edges; ++e) {
        if (IGRAPH_FROM(graph, e) == IGRAPH_TO(graph, e)) {
            throw std::runtime_error("vertex " + std::to_string(IGRAPH_FROM(graph, e)) + " has an edge to itself (edge " +
                                     std::to_string(e) + "); a circuit graph has no loops");
        }
    }
}

// Vertices in an order where each comes after all of its predecessors. A
// cyclic or undirected graph raises std::runtime_error with igraph's
// message, a graph with a self-loop with refuse_self_loops's.
inline std::vector<igraph_integer_t> topological_order(const igraph_t* graph) {
    refuse_self_loops(graph);
    igraph_int_vector order;
    check_igraph(igraph_topological_sorting(graph, order.get(), IGRAPH_OUT));
    return order.to_vector();
}

}  // namespace tessel
