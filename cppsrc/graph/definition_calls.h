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
#include <utility>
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

    // One vertex of a called definition's body, as expand hands it on.
    struct BodyStep {
        igraph_integer_t definition;  // the vertex of the definition called
        size_t index;                 // in body(definition)
        igraph_integer_t vertex;      // body(definition)[index]
        const std::string& callee;    // the definition's name, valid during the step
    };

    // Expands a call of `callee` at vertex `call`, and the calls in its body,
    // each body in order and every call where it stands, without recursion of
    // its own: nesting depth costs heap, not stack. `visit(step, carried)`
    // places one body vertex with what its call carries (qubits, values, ...)
    // and, for a vertex that is a call, returns the callee's name and what
    // that call carries: std::optional<std::pair<std::string, Carried>>. The
    // call's gates must have been counted (gates_of_call), which refused any
    // definition that calls itself.
    template <class Carried, class Visit>
    void expand(const std::string& callee, igraph_integer_t call, Carried carried, Visit visit) {
        struct Frame {
            std::string callee;
            igraph_integer_t definition;
            size_t next;
            Carried carried;
        };
        std::vector<Frame> stack;
        auto enter = [&](std::string name, igraph_integer_t at, const std::string* caller, Carried with) {
            const igraph_integer_t definition = definition_of(name, at, caller);
            stack.push_back(Frame{std::move(name), definition, 0, std::move(with)});
        };
        enter(callee, call, nullptr, std::move(carried));
        while (!stack.empty()) {
            Frame& frame = stack.back();
            const std::vector<igraph_integer_t>& steps = body(frame.definition);
            if (frame.next == steps.size()) {
                stack.pop_back();
                continue;
            }
            const size_t index = frame.next++;
            auto inner = visit(BodyStep{frame.definition, index, steps[index], frame.callee}, frame.carried);
            if (inner) enter(std::move(inner->first), steps[index], &frame.callee, std::move(inner->second));
        }
    }

private:
    const igraph_t* graph_;
    MissingDefinition missing_;
    std::optional<std::unordered_map<std::string, igraph_integer_t>> definitions_;  // read at the first call
    std::unordered_map<igraph_integer_t, std::vector<igraph_integer_t>> bodies_;
    std::unordered_map<igraph_integer_t, uint64_t> gates_;  // per definition vertex
};

}  // namespace tessel
