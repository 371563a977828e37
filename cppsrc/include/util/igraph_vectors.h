#pragma once

// Owning wrappers for the igraph vectors that the graph walks fill.

#include "igraph_errors.h"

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

// Vertices in an order where each comes after all of its predecessors.
// A cyclic or undirected graph raises std::runtime_error with igraph's message.
inline std::vector<igraph_integer_t> topological_order(const igraph_t* graph) {
    igraph_int_vector order;
    check_igraph(igraph_topological_sorting(graph, order.get(), IGRAPH_OUT));
    return order.to_vector();
}

// Every vertex reachable from `root` along outgoing edges, root excluded, in
// a topological order: the reverse of the order in which a depth-first
// search finishes them (the root finishes last).
inline std::vector<igraph_integer_t> reachable_in_order(const igraph_t* graph, igraph_integer_t root) {
    igraph_int_vector finished;
    check_igraph(igraph_dfs(graph, root, IGRAPH_OUT, /*unreachable=*/false, nullptr, finished.get(), nullptr,
                            nullptr, nullptr, nullptr, nullptr));
    std::vector<igraph_integer_t> order;
    for (igraph_integer_t i = 0; i < finished.size() && finished[i] >= 0 && finished[i] != root; ++i) {
        order.push_back(finished[i]);
    }
    return std::vector<igraph_integer_t>(order.rbegin(), order.rend());
}

}  // namespace tessel
