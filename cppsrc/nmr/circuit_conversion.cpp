#include "nmr/circuit_conversion.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <stdexcept>
#include <string>

#include "circuit/definition_body.h"
#include "circuit/qubit_groups.h"
#include "include/util/angles.h"
#include "include/util/graph_attributes.h"
#include "include/util/igraph_vectors.h"

namespace tessel {

int allocate_timeslot(std::unordered_map<int, int>& next_slot, const std::vector<int>& qubits) {
    int slot = 0;
    for (int q : qubits) slot = std::max(slot, next_slot[q]);
    for (int q : qubits) next_slot[q] = slot + 1;
    return slot;
}

namespace {

std::string vertex_text(igraph_integer_t v) { return "vertex " + std::to_string(v); }

class Converter {
public:
    Converter(const igraph_t* graph, int qnum, std::vector<NmrGate>& gates)
        : graph_(graph), qnum_(qnum), gates_(gates) {}

    void convert(igraph_integer_t v) {
        const std::string name = get_vertex_string(graph_, "name", v);
        const int kind = truncate_to_int(get_vertex_number(graph_, "type", v, gate_vertex), "\"type\" of " + vertex_text(v));
        if (kind != gate_vertex && kind != call_vertex) return;
        const std::vector<int> qubits = edge_qubits(v);
        const std::vector<double> params = get_vertex_float_list(graph_, "params", v);
        if (kind == gate_vertex) {
            append_gate(name, qubits, params, v);
        } else {
            expand_callee(name, qubits, params, v);
        }
    }

private:
    // The "qubit" values of a vertex's incoming edges, in edge id order.
    std::vector<int> edge_qubits(igraph_integer_t v) const {
        std::vector<int> qubits;
        for (double q : get_edge_float_list(graph_, "qubit", incoming_edges(v))) {
            qubits.push_back(truncate_to_int(q, "a qubit of " + vertex_text(v)));
        }
        return qubits;
    }

    void append_gate(const std::string& name, const std::vector<int>& qubits, const std::vector<double>& params,
                     igraph_integer_t v) {
        // Gates without a qubit edge, or with more than three, are not for the device.
        if (qubits.empty() || qubits.size() > 3) return;
        for (int q : qubits) {
            if (q < 0 || q >= qnum_) {
                throw std::runtime_error("Qubit " + std::to_string(q) + " of gate \"" + name + "\" (" + vertex_text(v) +
                                         ") is outside the circuit's " + std::to_string(qnum_) + " qubits.");
            }
        }
        NmrGate gate;
        gate.type = name;
        gate.timeslot = allocate_timeslot(next_slot_, qubits);
        if (qubits.size() == 1) {
            gate.qubitIndex = qubits[0];
            if (!params.empty()) {
                if (!std::isfinite(params[0])) {
                    throw std::runtime_error("The parameter of gate \"" + name + "\" (" + vertex_text(v) +
                                             ") is not a finite number.");
                }
                gate.angle = degrees(params[0]);
            }
        } else if (qubits.size() == 2) {
            gate.controlQubit = qubits[0];
            gate.qubitIndex = qubits[1];
        } else {
            gate.controlQubit = qubits[0];
            gate.controlQubit2 = qubits[1];
            gate.qubitIndex = qubits[2];
        }
        gates_.push_back(std::move(gate));
    }

    // Appends the gates of one call, its qubits already mapped to the
    // circuit's and its values already computed, and of the calls in its
    // body, without recursion of its own: nesting depth costs heap, not stack.
    void expand_callee(const std::string& callee, std::vector<int> map, std::vector<double> values,
                       igraph_integer_t call) {
        std::vector<CallFrame> stack;
        enter(stack, callee, std::move(map), std::move(values), call);
        while (!stack.empty()) {
            CallFrame& frame = stack.back();
            if (frame.next == frame.body->size()) {
                active_.erase(frame.definition);
                stack.pop_back();
                continue;
            }
            const igraph_integer_t u = (*frame.body)[frame.next++];
            const std::string name = get_vertex_string(graph_, "name", u);
            std::vector<int> qubits;
            for (int local : edge_qubits(u)) {
                if (local < 0 || static_cast<size_t>(local) >= frame.map.size()) {
                    throw std::runtime_error("Gate \"" + name + "\" (" + vertex_text(u) + ") of \"" + frame.callee +
                                             "\" uses qubit position " + std::to_string(local) + ", but the call passes " +
                                             std::to_string(frame.map.size()) + " qubits.");
                }
                qubits.push_back(frame.map[static_cast<size_t>(local)]);
            }
            const std::vector<double> pindex = get_vertex_float_list(graph_, "pindex", u);
            std::vector<double> body_values = evaluate_callee_params(graph_, u, frame.values, pindex);
            const int kind = truncate_to_int(get_vertex_number(graph_, "type", u, body_vertex), "\"type\" of " + vertex_text(u));
            if (kind == call_vertex) {
                enter(stack, name, std::move(qubits), std::move(body_values), u);  // `frame` may move
            } else {
                append_gate(name, qubits, body_values, u);
            }
        }
    }

    // One call being expanded.
    struct CallFrame {
        std::string callee;
        igraph_integer_t definition;
        const std::vector<igraph_integer_t>* body;  // in bodies_, which never moves its entries
        size_t next;
        std::vector<int> map;
        std::vector<double> values;
    };

    void enter(std::vector<CallFrame>& stack, const std::string& callee, std::vector<int> map,
               std::vector<double> values, igraph_integer_t call) {
        if (!definitions_) definitions_ = get_definition_vertices(graph_);
        const auto found = definitions_->find(callee);
        if (found == definitions_->end()) {
            throw std::runtime_error("The call of \"" + callee + "\" (" + vertex_text(call) + ") has no definition.");
        }
        const igraph_integer_t definition = found->second;
        if (!active_.insert(definition).second) {
            throw std::runtime_error("The definition \"" + callee + "\" calls itself.");
        }
        auto body = bodies_.find(definition);
        if (body == bodies_.end()) body = bodies_.emplace(definition, definition_body_order(graph_, definition)).first;
        stack.push_back(CallFrame{callee, definition, &body->second, 0, std::move(map), std::move(values)});
    }

    const igraph_t* graph_;
    const int qnum_;
    std::unordered_map<int, int> next_slot_;  // by qubit; "qnum" may be far above the qubits in use
    std::vector<NmrGate>& gates_;
    std::optional<std::unordered_map<std::string, igraph_integer_t>> definitions_;  // read at the first call
    std::map<igraph_integer_t, std::vector<igraph_integer_t>> bodies_;  // body order per definition
    std::unordered_set<igraph_integer_t> active_;                      // definitions being expanded
};

}  // namespace

int convert_circuit(const igraph_t* graph, std::vector<NmrGate>& gates) {
    const QubitGroups groups = split_qubit_groups(graph);
    const std::vector<igraph_integer_t> order = topological_order(graph);
    const int qnum = truncate_to_int(get_graph_number(graph, "qnum"), "graph attribute \"qnum\"");
    if (qnum <= 0) return qnum;

    Converter converter(graph, qnum, gates);
    for (igraph_integer_t v : order) {
        if (groups.group_of[static_cast<size_t>(v)] >= 0) converter.convert(v);
    }
    return qnum;
}

}  // namespace tessel
