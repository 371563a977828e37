/*
 * Runs a depth-first search on an explicit stack, so a deep body uses heap instead of native
 * stack. Reversing the finishing order puts a vertex ahead of its successors as long as the body
 * has no cycle.
 */
#include "graph/definition_body.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "graph/igraph_vectors.h"

namespace tessel {

std::vector<igraph_integer_t> definition_body_order(const igraph_t* graph, igraph_integer_t definition) {
    struct Visit {
        igraph_integer_t vertex;
        std::vector<igraph_integer_t> successors;
        size_t next = 0;
    };
    igraph_int_vector neighbours;
    auto visit = [&](igraph_integer_t v) {
        check_igraph(igraph_neighbors(graph, neighbours.get(), v, IGRAPH_OUT));
        auto successors = neighbours.to_vector();
        std::sort(successors.begin(), successors.end());
        return Visit{v, std::move(successors), 0};
    };

    std::vector<igraph_integer_t> finished;
    std::unordered_set<igraph_integer_t> seen{definition};
    std::vector<Visit> stack;
    stack.push_back(visit(definition));
    while (!stack.empty()) {
        Visit& top = stack.back();
        if (top.next < top.successors.size()) {
            // `next` advances before the push, because push_back may reallocate the stack and
            // leave `top` dangling.
            const igraph_integer_t u = top.successors[top.next++];
            if (seen.insert(u).second) stack.push_back(visit(u));
            continue;
        }
        finished.push_back(top.vertex);
        stack.pop_back();
    }
    finished.pop_back();  // the definition finishes last
    // With edges 5->7, 5->8, 7->9 and 8->9, definition 5 finishes 9, 7, 8, 5, which gives 8, 7, 9.
    std::reverse(finished.begin(), finished.end());
    return finished;
}

}  // namespace tessel
