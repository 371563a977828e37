/*
 * Labels the vertices connected to registers with group numbers, then uses those labels to divide
 * a vertex order among the groups. The labelling is a breadth-first flood from each register
 * vertex that no earlier flood has reached, and it follows edges in both directions. A component
 * without a register is never entered, so its vertices keep -1 and are left out of the lists.
 */
#include "graph/qubit_groups.h"

#include <algorithm>
#include <deque>

#include "graph/graph_attributes.h"
#include "graph/igraph_vectors.h"

namespace tessel {

QubitGroups split_qubit_groups(const igraph_t* graph) {
    QubitGroups result;
    result.kinds = get_vertex_kinds(graph);
    const igraph_integer_t vertex_count = igraph_vcount(graph);
    result.group_of.assign(static_cast<size_t>(vertex_count), -1);

    igraph_int_vector neighbours;
    std::deque<igraph_integer_t> queue;
    const auto bound = std::min<igraph_integer_t>(vertex_count, static_cast<igraph_integer_t>(result.kinds.size()));
    for (igraph_integer_t start = 0; start < bound; ++start) {
        if (result.kinds[static_cast<size_t>(start)] != register_vertex) continue;
        // A register reached from a lower-numbered one shares its group: if registers 0 and 3 both
        // connect to gate 5, the flood from 0 labels 5 and 3, and 3 opens no group.
        if (result.group_of[static_cast<size_t>(start)] != -1) continue;

        const int group = result.group_count++;
        result.group_of[static_cast<size_t>(start)] = group;
        queue.push_back(start);
        while (!queue.empty()) {
            const igraph_integer_t v = queue.front();
            queue.pop_front();
            check_igraph(igraph_neighbors(graph, neighbours.get(), v, IGRAPH_ALL));
            for (igraph_integer_t i = 0; i < neighbours.size(); ++i) {
                const igraph_integer_t u = neighbours[i];
                if (result.group_of[static_cast<size_t>(u)] != -1) continue;
                // Labelling on entry to the queue, not on removal, lets each vertex enter only
                // once, even with parallel edges or cycles.
                result.group_of[static_cast<size_t>(u)] = group;
                queue.push_back(u);
            }
        }
    }
    return result;
}

std::vector<std::vector<igraph_integer_t>> group_vertex_lists(const QubitGroups& groups,
                                                              const std::vector<igraph_integer_t>& order) {
    std::vector<std::vector<igraph_integer_t>> lists(static_cast<size_t>(groups.group_count));
    for (igraph_integer_t v : order) {
        // Ids outside group_of are dropped. With group_of {0, 1, 0, -1}, the order 2, 1, 3, 0
        // gives {2, 0} and {1}.
        if (v < 0 || static_cast<size_t>(v) >= groups.group_of.size()) continue;
        const int group = groups.group_of[static_cast<size_t>(v)];
        if (group >= 0) lists[static_cast<size_t>(group)].push_back(v);
    }
    return lists;
}

int count_vertices_of_type(const std::vector<int>& kinds, int code, const std::vector<igraph_integer_t>& vertices) {
    int count = 0;
    for (igraph_integer_t v : vertices) {
        if (v >= 0 && static_cast<size_t>(v) < kinds.size() && kinds[static_cast<size_t>(v)] == code) ++count;
    }
    return count;
}

}  // namespace tessel
