/*
 * Resolves callee names to definition vertices and counts the gates a call expands to, using a
 * depth-first walk over nested definitions. Names, bodies and finished counts are cached at first
 * use, so later changes to the graph's definitions would go unnoticed.
 */
#include "graph/definition_calls.h"

#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "graph/definition_body.h"
#include "graph/graph_attributes.h"

namespace tessel {

namespace {

// Saturates instead of wrapping, so a huge count cannot come out small and pass a caller's limit.
uint64_t add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

DefinitionCalls::DefinitionCalls(const igraph_t* graph, MissingDefinition missing)
    : graph_(graph), missing_(std::move(missing)) {}

igraph_integer_t DefinitionCalls::definition_of(const std::string& callee, igraph_integer_t call,
                                                const std::string* caller) {
    if (!definitions_) definitions_ = get_definition_vertices(graph_);
    const auto found = definitions_->find(callee);
    if (found == definitions_->end()) {
        missing_(callee, call, caller);
        throw std::runtime_error("no definition named \"" + callee + "\"");  // in case `missing_` returns
    }
    return found->second;
}

// Rehashing an unordered_map leaves references to its elements valid, so a caller may hold one
// body while others are added.
const std::vector<igraph_integer_t>& DefinitionCalls::body(igraph_integer_t definition) {
    auto found = bodies_.find(definition);
    if (found == bodies_.end()) found = bodies_.emplace(definition, definition_body_order(graph_, definition)).first;
    return found->second;
}

// A frame sums its own body and, when done, adds its total to the frame below. If a holds one gate
// and two calls of b, and b holds three gates, the first call walks b, the second reads `gates_`,
// and a counts 1 + 3 + 3 = 7.
uint64_t DefinitionCalls::gates_of_call(const std::string& callee, igraph_integer_t call, const std::string* caller) {
    const igraph_integer_t root = definition_of(callee, call, caller);
    if (const auto known = gates_.find(root); known != gates_.end()) return known->second;

    // One definition being counted.
    struct Frame {
        igraph_integer_t definition;
        std::string name;
        size_t next = 0;
        uint64_t gates = 0;
    };
    std::vector<Frame> stack{Frame{root, callee}};
    // Holds exactly the definitions on `stack`, so meeting one again means a cycle.
    std::unordered_set<igraph_integer_t> open{root};
    while (true) {
        Frame& frame = stack.back();
        const std::vector<igraph_integer_t>& body_vertices = body(frame.definition);
        if (frame.next == body_vertices.size()) {
            const uint64_t gates = frame.gates;
            gates_.emplace(frame.definition, gates);
            open.erase(frame.definition);
            stack.pop_back();
            if (stack.empty()) return gates;
            stack.back().gates = add(stack.back().gates, gates);
            continue;
        }
        const igraph_integer_t u = body_vertices[frame.next++];
        // A vertex without a "type" reads as body_vertex and so counts as a gate.
        const int kind = truncate_to_int(get_vertex_number(graph_, "type", u, body_vertex),
                                         [u] { return "\"type\" of vertex " + std::to_string(u); });
        if (kind != call_vertex) {
            frame.gates = add(frame.gates, 1);
            continue;
        }
        std::string name = get_vertex_string(graph_, "name", u);
        const igraph_integer_t definition = definition_of(name, u, &frame.name);
        if (const auto known = gates_.find(definition); known != gates_.end()) {
            frame.gates = add(frame.gates, known->second);
            continue;
        }
        if (open.count(definition) != 0) {
            std::string chain;
            bool in_cycle = false;
            // Frames below the repeated definition are left out: with main, a, b on the stack and
            // b calling a, the chain reads a -> b -> a.
            for (const Frame& f : stack) {
                in_cycle = in_cycle || f.definition == definition;
                if (in_cycle) chain += f.name + " -> ";
            }
            throw std::runtime_error("definition \"" + name + "\" calls itself: " + chain + name);
        }
        open.insert(definition);
        stack.push_back(Frame{definition, std::move(name)});  // `frame` may move
    }
}

}  // namespace tessel
