#pragma once

// The sub-circuit definitions that a graph's calls name, their bodies, and
// how many gates a call expands to. A few dozen definitions that each call
// the one below twice expand to 2^depth gates, so the walks that expand calls
// (the simulator's builder, the NMR conversion) count a call's gates before
// they expand it, and refuse what they could never finish.

#include <igraph.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessel {

class DefinitionCalls {
public:
    // Throws the walk's own error for a call that names no definition: the
    // callee's name, the call's vertex, and the name of the definition whose
    // body holds the call (null for a call at top level).
    using MissingDefinition = std::function<void(const std::string& callee, igraph_integer_t call,
                                                 const std::string* caller)>;

    DefinitionCalls(const igraph_t* graph, MissingDefinition missing);

    // The vertex of the definition that a call names: the highest vertex
    // whose "def" is `callee`.
    igraph_integer_t definition_of(const std::string& callee, igraph_integer_t call, const std::string* caller);

    // The definition's body in a topological order (definition_body_order),
    // made once per definition. The reference stays valid.
    const std::vector<igraph_integer_t>& body(igraph_integer_t definition);

    // The gates that one call of `callee` places, every call in its body
    // expanded: one per body vertex that is not a call. UINT64_MAX when they
    // are that many or more. Counted once per definition, without expanding
    // anything and without native recursion. A definition that reaches
    // itself throws std::runtime_error "definition "a" calls itself:
    // a -> b -> a". Reads the graph: needs the interpreter lock.
    uint64_t gates_of_call(const std::string& callee, igraph_integer_t call, const std::string* caller);

private:
    const igraph_t* graph_;
    MissingDefinition missing_;
    std::optional<std::unordered_map<std::string, igraph_integer_t>> definitions_;  // read at the first call
    std::unordered_map<igraph_integer_t, std::vector<igraph_integer_t>> bodies_;
    std::unordered_map<igraph_integer_t, uint64_t> gates_;  // per definition vertex
};

}  // namespace tessel
