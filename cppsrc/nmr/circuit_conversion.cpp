#include "nmr/circuit_conversion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <stdexcept>
#include <string>

#include "graph/definition_calls.h"
#include "graph/graph_attributes.h"
#include "graph/igraph_vectors.h"
#include "graph/qubit_groups.h"
#include "graph/qubit_lists.h"
#include "model/angles.h"
#include "model/gate_set.h"

namespace tessel {

int allocate_timeslot(std::unordered_map<int, int>& next_slot, const std::vector<int>& qubits) {
    int slot = 0;
    for (int q : qubits) slot = std::max(slot, next_slot[q]);
    for (int q : qubits) next_slot[q] = slot + 1;
    return slot;
}

namespace {

std::string vertex_text(igraph_integer_t v) { return "vertex " + std::to_string(v); }

std::string qubits_text(size_t count) { return std::to_string(count) + (count == 1 ? " qubit" : " qubits"); }

// The device's gate names, for messages.
std::string known_gate_names() {
    std::string names;
    for (size_t code = 1; code < gate_names.size(); ++code) {
        names += std::string(code == 1 ? "" : code + 1 == gate_names.size() ? " and " : ", ") +
                 std::string(gate_names[code]);
    }
    return names;
}

// The largest frame the task server takes (the local server's default
// limit) and the shortest gate text, with the ",\n" before the next: a task
// of more gates than their quotient cannot reach the device.
constexpr uint64_t max_task_frame_bytes = uint64_t{8} << 20;
constexpr uint64_t shortest_gate_bytes =
    sizeof(R"({"angle":0,"controlQubit":-1,"controlQubit2":-1,"delay":0,"qubitIndex":0,"timeslot":0,"type":"H"})") - 1 + 2;
constexpr uint64_t max_task_gates = max_task_frame_bytes / shortest_gate_bytes;

class Converter {
public:
    Converter(const igraph_t* graph, int qnum, std::vector<NmrGate>& gates)
        : graph_(graph),
          qnum_(qnum),
          gates_(gates),
          calls_(graph, [](const std::string& callee, igraph_integer_t call, const std::string*) {
              throw std::runtime_error("The call of \"" + callee + "\" (" + vertex_text(call) + ") has no definition.");
          }) {}

    void convert(igraph_integer_t v) {
        const std::string name = get_vertex_string(graph_, "name", v);
        const int kind = truncate_to_int(get_vertex_number(graph_, "type", v, gate_vertex), "\"type\" of " + vertex_text(v));
        if (kind != gate_vertex && kind != call_vertex) return;
        refuse_condition(name, kind == call_vertex, v, nullptr);
        const std::vector<int> qubits = edge_qubits(v);
        const std::vector<double> params = get_vertex_float_list(graph_, "params", v);
        if (kind == gate_vertex) {
            append_gate(name, qubits, params, v);
            check_qubit_lists_agree(vertex_qubits(v), qubits, false, name, v, nullptr);
        } else {
            check_qubit_lists_agree(vertex_qubits(v), qubits, true, name, v, nullptr);
            admit_expansion(name, v);
            expand_callee(name, qubits, params, v);
        }
    }

private:
    // The qubits the device takes: the "qubit" values of a vertex's incoming
    // edges, in edge id order.
    std::vector<int> edge_qubits(igraph_integer_t v) const { return get_incoming_qubits(graph_, v); }

    // The same qubits as the vertex's "qubits" list writes them, which must agree.
    std::vector<int> vertex_qubits(igraph_integer_t v) const {
        std::vector<int> qubits;
        for (double q : get_vertex_float_list(graph_, "qubits", v)) {
            qubits.push_back(truncate_to_int(q, [v] { return "\"qubits\" of " + vertex_text(v); }));
        }
        return qubits;
    }

    // Counts a call's gates before expanding it: a few nested definitions
    // can expand to billions.
    void admit_expansion(const std::string& callee, igraph_integer_t call) {
        const uint64_t gates = calls_.gates_of_call(callee, call, nullptr);
        if (gates <= max_task_gates && gates_.size() + gates <= max_task_gates) return;
        const std::string count = gates == UINT64_MAX ? "at least " + std::to_string(gates) : std::to_string(gates);
        throw std::runtime_error("The call of \"" + callee + "\" (" + vertex_text(call) + ") expands to " + count +
                                 " gates, and a task of more than " + std::to_string(max_task_gates) +
                                 " gates cannot reach the quantum computer (its task travels in one frame of at most " +
                                 std::to_string(max_task_frame_bytes) + " bytes).");
    }

    // The device runs every gate as it comes: a condition on classical bits
    // would be dropped, so the circuit is refused (as the simulator reads
    // them, a condition is a "cmp" with at least one "conbit" edge).
    void refuse_condition(const std::string& name, bool call, igraph_integer_t v, const std::string* callee) const {
        if (std::isnan(get_vertex_number(graph_, "cmp", v, std::numeric_limits<double>::quiet_NaN()))) return;
        if (get_edge_float_list(graph_, "conbit", incoming_edges(v)).empty()) return;
        const std::string what = call ? "The call of \"" + name + "\"" : "Gate \"" + name + "\"";
        const std::string where = callee ? ") in \"" + *callee + "\"" : ")";
        throw std::runtime_error(what + " (" + vertex_text(v) + where +
                                 " has a condition, and the quantum computer runs no conditional gates.");
    }

    // What the device cannot run is refused here, before anything is sent:
    // names outside its gate set, a gate on the wrong number of qubits, and
    // any gate after a measurement of one of its qubits (the device measures
    // every qubit once, at the end; a MEASURE that nothing follows is that
    // read-out).
    void check_gate(const std::string& name, const std::vector<int>& qubits, igraph_integer_t v) const {
        const std::string gate = "Gate \"" + name + "\" (" + vertex_text(v) + ")";
        const int32_t code = gate_code_of(name);
        if (code == INVALID_GATE) {
            throw std::runtime_error(gate + " is not one of the quantum computer's gates: " + known_gate_names() + ".");
        }
        const size_t needed = static_cast<size_t>(gate_qubit_count(code));
        if (code == MEASURE ? (qubits.empty() || qubits.size() > 3) : qubits.size() != needed) {
            throw std::runtime_error(gate + " is given " + qubits_text(qubits.size()) + ", but " +
                                     (code == MEASURE ? std::string("measures 1 to 3") : "acts on " + qubits_text(needed)) +
                                     ".");
        }
        for (int q : qubits) {
            if (q < 0 || q >= qnum_) {
                throw std::runtime_error("Qubit " + std::to_string(q) + " of gate \"" + name + "\" (" + vertex_text(v) +
                                         ") is outside the circuit's " + std::to_string(qnum_) + " qubits.");
            }
            if (measured_.count(q) != 0) {
                throw std::runtime_error(gate + " acts on qubit " + std::to_string(q) +
                                         " after its measurement, but the quantum computer measures only at the end.");
            }
        }
    }

    void append_gate(const std::string& name, const std::vector<int>& qubits, const std::vector<double>& params,
                     igraph_integer_t v) {
        check_gate(name, qubits, v);
        if (name == gate_names[MEASURE]) measured_.insert(qubits.begin(), qubits.end());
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

    // What a call carries into its definition's body: its qubits mapped to
    // the circuit's, and its values computed.
    struct CallFrame {
        std::vector<int> map;
        std::vector<double> values;
    };

    // Appends the gates of one call and of the calls in its body.
    void expand_callee(const std::string& callee, std::vector<int> map, std::vector<double> values,
                       igraph_integer_t call) {
        auto visit = [&](const DefinitionCalls::BodyStep& step,
                         const CallFrame& frame) -> std::optional<std::pair<std::string, CallFrame>> {
            const igraph_integer_t u = step.vertex;
            const std::string name = get_vertex_string(graph_, "name", u);
            const std::vector<int> positions = edge_qubits(u);
            std::vector<int> qubits;
            for (int local : positions) {
                if (local < 0 || static_cast<size_t>(local) >= frame.map.size()) {
                    throw std::runtime_error("Gate \"" + name + "\" (" + vertex_text(u) + ") of \"" + step.callee +
                                             "\" uses qubit position " + std::to_string(local) + ", but the call passes " +
                                             std::to_string(frame.map.size()) + " qubits.");
                }
                qubits.push_back(frame.map[static_cast<size_t>(local)]);
            }
            const std::vector<double> pindex = get_vertex_float_list(graph_, "pindex", u);
            std::vector<double> body_values = evaluate_callee_params(graph_, u, frame.values, pindex);
            const int kind = truncate_to_int(get_vertex_number(graph_, "type", u, body_vertex), "\"type\" of " + vertex_text(u));
            refuse_condition(name, kind == call_vertex, u, &step.callee);
            if (kind == call_vertex) {
                check_qubit_lists_agree(vertex_qubits(u), positions, true, name, u, &step.callee);
                return std::pair(name, CallFrame{std::move(qubits), std::move(body_values)});
            }
            append_gate(name, qubits, body_values, u);
            check_qubit_lists_agree(vertex_qubits(u), positions, false, name, u, &step.callee);
            return std::nullopt;
        };
        calls_.expand(callee, call, CallFrame{std::move(map), std::move(values)}, visit);
    }

    const igraph_t* graph_;
    const int qnum_;
    std::unordered_map<int, int> next_slot_;  // by qubit; "qnum" may be far above the qubits in use
    std::vector<NmrGate>& gates_;
    DefinitionCalls calls_;
    std::unordered_set<int> measured_;  // qubits a MEASURE has read out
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
