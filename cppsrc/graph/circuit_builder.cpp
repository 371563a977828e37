/*
 * Turns a graph's vertices into a simulator circuit in one pass over the vertex list. Register
 * vertices fill the maps from declared ids to local indices, and each later gate, condition or
 * measurement looks its ids up there, so a register has to come before its users. Plain gates go
 * straight to one placing routine; a call is first checked against the memory available, then
 * walked through its definition body, whose gates end in that same routine. The timelines gather
 * what is placed and are assembled into the circuit at the end. Bad input throws, which abandons
 * the build.
 */
#include "graph/circuit_builder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "graph/definition_calls.h"
#include "graph/graph_attributes.h"
#include "graph/id_ranges.h"
#include "graph/qubit_lists.h"
#include "graph/register_name.h"
#include "model/angles.h"
#include "model/gate_set.h"
#include "model/gate_unit.h"
#include "model/timelines.h"
#include "simulator/state/state_memory.h"

namespace tessel {

namespace {

// Stands for a number the graph does not give. NaN equals nothing, itself included, so tests for
// it must use std::isnan and not ==.
constexpr double absent = std::numeric_limits<double>::quiet_NaN();

// Where a vertex sits, for messages: "vertex 7", or "vertex 7 (in definition "f")".
struct Place {
    igraph_integer_t vertex;
    // Null for a vertex of the circuit itself. The string is borrowed, so a Place must not outlive
    // the name it points to.
    const std::string* definition = nullptr;

    std::string text() const {
        std::string result = "vertex " + std::to_string(vertex);
        if (definition != nullptr) result += " (in definition \"" + *definition + "\")";
        return result;
    }
};

// Gives "1 qubit", "0 qubits" or "3 qubits"; the noun must be one that takes a plain "s".
std::string counted(size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Keeps order and repeats, so entry i still matches entry i of the graph's list; callers pair
// lists by position and look for duplicates themselves.
std::vector<int> ids_of(const std::vector<double>& values, const char* what, igraph_integer_t vertex) {
    std::vector<int> ids;
    ids.reserve(values.size());
    for (double value : values) {
        ids.push_back(truncate_to_int(value, [&] { return std::string(what) + " of vertex " + std::to_string(vertex); }));
    }
    return ids;
}

// A condition as the graph writes it, with classical bit ids not yet local.
struct ConditionSource {
    bool present = false;  // "cmp" is set
    double cmp = 0;
    // Still NaN after reading when the graph has a "cmp" but no "constant"; resolve() refuses that
    // case.
    double constant = absent;
    std::vector<int> bit_ids;  // the incoming edges' "conbit" values
};

// The comparison codes a condition may use: 0 ==, 1 !=, 2 <, 3 >, 4 <=, 5 >=.
constexpr int last_comparison = 5;

// A definition body vertex, read once per build however often it is called.
struct BodyVertex {
    igraph_integer_t vertex = 0;
    std::string name;
    int kind = body_vertex;
    std::vector<int> positions;  // in the calling vertex's qubit list
    std::vector<int> edge_positions;  // the same, as its incoming edges write them
    // Passed with the calling frame's values to evaluate_callee_params, which gives the vertex its
    // own values afresh at each call.
    std::vector<double> pindex;
    // Left unresolved here: its bit ids are looked up when a call reaches the vertex, and not at
    // all when the call brings a condition of its own.
    ConditionSource condition;
    // Stays empty for other vertices. These are ids as declared by registers, not positions in the
    // call.
    std::vector<int> clbit_ids;  // of a MEASURE
};

// What a call carries into its definition's body.
struct CallFrame {
    // Body positions index this list: with qubits 4 and 7 passed, position 1 means qubit 7.
    std::vector<int> qubits;  // the actual qubit ids
    std::vector<double> values;
    Condition condition;  // covers the whole body when it has bits
};

// Serves a single build: the maps, counters and timelines only grow and are not reset, so a second
// build() on one object would carry on from the first.
class CircuitBuilder {
public:
    // Members are initialised in the order they are declared, so checked_qubit_count vets both
    // counts before the classical count is cast to unsigned and before the timelines are sized.
    // Moving qubit_count_ below either member would let a negative count wrap to a huge one.
    CircuitBuilder(const igraph_t* graph, int qubit_count, int clbit_count)
        : graph_(graph),
          qubit_count_(checked_qubit_count(qubit_count, clbit_count)),
          clbit_count_(static_cast<uint64_t>(clbit_count)),
          timelines_(qubit_count_),
          calls_(graph, [](const std::string& callee, igraph_integer_t call, const std::string* caller) {
              // Reached for a callee without a definition. The caller is the name of the
              // definition holding the call, or null when the call stands in the circuit itself.
              throw std::runtime_error("no definition named \"" + callee + "\" for the call at " +
                                       Place{call, caller}.text());
          }) {}

    // Takes the vertices in the order given and does not sort them. The depth is the largest step
    // returned, not the last: steps 3, 1 and 2 give depth 3.
    Circuit build(const std::vector<igraph_integer_t>& vertices) {
        uint64_t depth = 0;
        for (igraph_integer_t v : vertices) {
            // A vertex without a "type" counts as a gate here, whereas in a definition body the
            // default is body_vertex.
            const int kind = truncate_to_int(get_vertex_number(graph_, "type", v, gate_vertex),
                                             [v] { return "\"type\" of vertex " + std::to_string(v); });
            // Stays 0 for registers and for kinds that match no branch, so they leave the depth
            // alone.
            uint64_t step = 0;
            if (kind == register_vertex) {
                declare_register(v);
            } else if (kind == gate_vertex) {
                step = read_gate_vertex(v);
            } else if (kind == call_vertex) {
                step = read_call_vertex(v);
            }
            depth = std::max(depth, step);
        }
        return timelines_.assemble(depth, clbit_count_);
    }

private:
    // Static because it runs in the initialiser list, before the object is complete. The cast
    // cannot wrap, since a negative count has already thrown.
    static uint64_t checked_qubit_count(int qubit_count, int clbit_count) {
        check_circuit_counts(qubit_count, clbit_count);
        return static_cast<uint64_t>(qubit_count);
    }

    // Gives the register's ids the next free local indices. After a register of 3 qubits, one with
    // first id 10 and count 2 maps 10 to 3 and 11 to 4. Qubits and classical bits are numbered
    // apart, each from 0.
    void declare_register(igraph_integer_t v) {
        const std::string text = get_vertex_string(graph_, "name", v);
        RegisterName name;
        try {
            name = parse_register_name(text);
        } catch (const std::runtime_error& e) {
            // The parser sees only the text, so the vertex is added here; exceptions of other
            // types pass through unchanged.
            throw std::runtime_error(std::string(e.what()) + " at vertex " + std::to_string(v));
        }
        auto& map = name.qubits ? qubit_map_ : clbit_map_;
        auto& counter = name.qubits ? qubit_counter_ : clbit_counter_;
        const uint64_t limit = name.qubits ? qubit_count_ : clbit_count_;
        const auto count = static_cast<uint64_t>(name.count);
        // Filling the circuit exactly is allowed. With 3 indices taken, a count of 2 and a limit
        // of 4, 5 exceeds 4 and the message names local 3 to 4.
        if (counter + count > limit) {
            const char* what = name.qubits ? "qubits" : "classical bits";
            throw std::out_of_range("register \"" + text + "\" at vertex " + std::to_string(v) + " needs local " +
                                    what + " " + std::to_string(counter) + " to " +
                                    std::to_string(counter + count - 1) + ", but the circuit has " +
                                    std::to_string(limit));
        }
        map.declare(name.first, count, counter);
        // Must follow declare(), which needs the old value as the register's first local index.
        counter += count;
    }

    uint64_t local_qubit(int id, const Place& place) const { return local_index(qubit_map_, "qubit", id, place); }
    uint64_t local_clbit(int id, const Place& place) const { return local_index(clbit_map_, "classical bit", id, place); }

    // The lookup sees only the registers declared so far, so an id whose register comes later in
    // the vertex list is refused like an unknown one.
    static uint64_t local_index(const IdRanges& map, const char* what, int id, const Place& place) {
        const auto found = map.find(id);
        if (!found) {
            throw std::out_of_range(std::string(what) + " " + std::to_string(id) + " of " + place.text() +
                                    " is not declared by any register");
        }
        return *found;
    }

    ConditionSource read_condition_source(igraph_integer_t v) const {
        ConditionSource source;
        source.cmp = get_vertex_number(graph_, "cmp", v, absent);
        // "cmp" alone decides whether there is a condition: without it, "conbit" and "constant"
        // are not even read.
        if (std::isnan(source.cmp)) return source;
        source.present = true;
        source.bit_ids = ids_of(get_edge_float_list(graph_, "conbit", incoming_edges(v)), "\"conbit\" edge", v);
        source.constant = get_vertex_number(graph_, "constant", v, absent);
        return source;
    }

    // A condition that cannot mean anything is refused rather than run as
    // "never" (an unknown comparison) or "always" (no bits to read).
    Condition resolve(const ConditionSource& source, const Place& place) const {
        // A condition without bits means "unconditional"; callers test for it with empty(), which
        // is why a "cmp" with no bits to read must throw and not return this.
        Condition condition;
        if (!source.present) return condition;
        if (source.bit_ids.empty()) {
            throw std::runtime_error("the condition of " + place.text() +
                                     " has a \"cmp\" but no incoming edge with a \"conbit\" to read");
        }
        if (std::isnan(source.constant)) {
            throw std::runtime_error("the condition of " + place.text() + " has a \"cmp\" but no \"constant\"");
        }
        condition.cmp = truncate_to_int(source.cmp, "\"cmp\" of " + place.text());
        // Tested after the conversion to int, so the range applies to the code that is stored: 5
        // passes, 6 and -1 do not.
        if (condition.cmp < 0 || condition.cmp > last_comparison) {
            throw std::runtime_error("the condition of " + place.text() + " has comparison code " +
                                     std::to_string(condition.cmp) + "; the codes are 0 to " +
                                     std::to_string(last_comparison));
        }
        condition.constant = truncate_to_int(source.constant, "\"constant\" of " + place.text());
        // The bits keep the order in which the edges list them, now as local indices.
        for (int id : source.bit_ids) condition.bits.push_back(local_clbit(id, place));
        return condition;
    }

    uint64_t read_gate_vertex(igraph_integer_t v) {
        const Place place{v};
        const std::string name = get_vertex_string(graph_, "name", v);
        const auto qubits = ids_of(get_vertex_float_list(graph_, "qubits", v), "\"qubits\"", v);
        const auto values = get_vertex_float_list(graph_, "params", v);
        const Condition condition = resolve(read_condition_source(v), place);
        std::vector<int> clbits;
        // Other gates pass an empty list on, which place_operation does not look at.
        if (name == gate_name_of(MEASURE)) {
            clbits = ids_of(get_edge_float_list(graph_, "clbit", incoming_edges(v)), "\"clbit\" edge", v);
        }
        const uint64_t step = place_operation(place, name, qubits, values, condition, clbits);
        // Compares the "qubits" attribute with what the incoming edges say. It runs after placing,
        // so an undeclared or repeated qubit is reported first; a throw here still abandons the
        // whole build.
        check_qubit_lists_agree(qubits, get_incoming_qubits(graph_, v), false, name, v, nullptr);
        return step;
    }

    uint64_t read_call_vertex(igraph_integer_t v) {
        const Place place{v};
        const std::string name = get_vertex_string(graph_, "name", v);
        auto qubits = ids_of(get_vertex_float_list(graph_, "qubits", v), "\"qubits\"", v);
        auto values = get_vertex_float_list(graph_, "params", v);
        Condition condition = resolve(read_condition_source(v), place);
        // Called only for its throw. An undeclared id is then blamed on the call that names it and
        // not on a body vertex, and is caught even if the body leaves that qubit unused.
        for (int id : qubits) local_qubit(id, place);
        check_qubit_lists_agree(qubits, get_incoming_qubits(graph_, v), true, name, v, nullptr);
        // Has to come before expand_call: a small graph of nested calls can expand to a vast
        // number of gates, and the refusal is of use only before they are placed.
        admit_expansion(name, v, calls_.gates_of_call(name, v, nullptr));
        return expand_call(name, std::move(qubits), std::move(values), std::move(condition), v);
    }

    // Refuses a call whose gates, with the circuit's before it, the memory
    // available cannot hold, before any of them is placed. Each gate's unit
    // is held twice at the end of a build, in its timeline and in its step:
    // a bound below what the build needs, so no circuit that fits is refused.
    void admit_expansion(const std::string& callee, igraph_integer_t call, uint64_t gates) {
        constexpr uint64_t gate_bytes = 2 * sizeof(GateUnit);
        // Saturates at UINT64_MAX, since a wrapped sum would look small and be admitted.
        const uint64_t total = gates > UINT64_MAX - placed_gates_ ? UINT64_MAX : placed_gates_ + gates;
        if (total <= admitted_gates_) return;
        // Admitting twice the total at a time keeps the look at the memory
        // available to a few per build, however many calls there are.
        auto bytes_of = [](uint64_t n) { return n > UINT64_MAX / gate_bytes ? UINT64_MAX : n * gate_bytes; };
        // The first test keeps 2 * total from overflowing. With 100 gates placed and a call of 50,
        // total is 150; if 300 fit, later calls pass without another look until the total exceeds
        // 300.
        if (total <= UINT64_MAX / 2 && fits_in_memory(bytes_of(2 * total))) {
            admitted_gates_ = 2 * total;
        } else if (fits_in_memory(bytes_of(total))) {
            // Twice the total may be too much where the total itself fits, so that is tried before
            // refusing.
            admitted_gates_ = total;
        } else {
            // A count of UINT64_MAX is taken as a ceiling that was reached, not an exact number,
            // hence "at least".
            const std::string count = gates == UINT64_MAX ? "at least " + std::to_string(gates) : std::to_string(gates);
            throw std::runtime_error("the call of \"" + callee + "\" at " + Place{call}.text() + " expands to " + count +
                                     " gates, more than the memory available can hold (the circuit's gates need at "
                                     "least " + std::to_string(bytes_of(total)) + " bytes)");
        }
    }

    // A definition's body as read from the graph, once per definition.
    const std::vector<BodyVertex>& body_of(igraph_integer_t definition) {
        // The reference returned stays valid while other definitions are added, because an
        // unordered_map does not move its elements when it rehashes.
        if (const auto known = bodies_.find(definition); known != bodies_.end()) return known->second;
        std::vector<BodyVertex> body;
        // Keeps the order of calls_.body(), since expand_call picks vertices from this list by the
        // step's index.
        for (igraph_integer_t u : calls_.body(definition)) body.push_back(read_body_vertex(u));
        return bodies_.emplace(definition, std::move(body)).first->second;
    }

    // Reads only what is the same for every call; qubits, values and the condition are worked out
    // per call in expand_call.
    BodyVertex read_body_vertex(igraph_integer_t u) const {
        BodyVertex b;
        b.vertex = u;
        b.name = get_vertex_string(graph_, "name", u);
        b.kind = truncate_to_int(get_vertex_number(graph_, "type", u, body_vertex),
                                 [u] { return "\"type\" of vertex " + std::to_string(u); });
        b.positions = ids_of(get_vertex_float_list(graph_, "qubits", u), "\"qubits\"", u);
        b.edge_positions = get_incoming_qubits(graph_, u);
        b.pindex = get_vertex_float_list(graph_, "pindex", u);
        b.condition = read_condition_source(u);
        // The kind is tested too, so that a call to a definition that happens to be named MEASURE
        // is not read as a measurement.
        if (b.kind != call_vertex && b.name == gate_name_of(MEASURE)) {
            b.clbit_ids = ids_of(get_edge_float_list(graph_, "clbit", incoming_edges(u)), "\"clbit\" edge", u);
        }
        return b;
    }

    // Inlines a call, and the calls in its body. Returns the last step it
    // placed.
    uint64_t expand_call(const std::string& callee, std::vector<int> qubits, std::vector<double> values,
                         Condition condition, igraph_integer_t call) {
        uint64_t last = 0;
        // Tells calls_.expand what to do at each body vertex: a name and frame mean "go into this
        // definition with these", nullopt means the vertex was placed and there is nothing below
        // it.
        auto visit = [&](const DefinitionCalls::BodyStep& step,
                         const CallFrame& frame) -> std::optional<std::pair<std::string, CallFrame>> {
            const BodyVertex& u = body_of(step.definition)[step.index];
            const Place place{u.vertex, &step.callee};

            std::vector<int> actual;
            actual.reserve(u.positions.size());
            // Turns positions into the caller's qubit ids. With qubits 4 and 7 passed, positions
            // 1, 0 give 7, 4; position 2 is refused. For a nested call the result becomes the next
            // frame's list, so ids are always the circuit's own.
            for (int position : u.positions) {
                if (position < 0 || static_cast<size_t>(position) >= frame.qubits.size()) {
                    throw std::runtime_error(place.text() + " uses qubit position " + std::to_string(position) +
                                             ", but its call passes " + counted(frame.qubits.size(), "qubit"));
                }
                actual.push_back(frame.qubits[static_cast<size_t>(position)]);
            }
            auto values_u = evaluate_callee_params(graph_, u.vertex, frame.values, u.pindex);
            // A condition on the call replaces the vertex's own, which is then not resolved or
            // checked. It passes down through nested calls, so a MEASURE anywhere below a
            // conditional call is refused by place_operation.
            Condition condition_u = frame.condition.empty() ? resolve(u.condition, place) : frame.condition;

            if (u.kind == call_vertex) {
                // Both lists hold positions within the definition, so they are compared as written
                // and not as the actual ids.
                check_qubit_lists_agree(u.positions, u.edge_positions, true, u.name, u.vertex, place.definition);
                return std::pair(u.name, CallFrame{std::move(actual), std::move(values_u), std::move(condition_u)});
            }
            // The classical bit ids go through as written, not by way of the call, so each call of
            // a definition with a MEASURE writes the same bits. The maximum is kept because a
            // later gate may return an earlier step.
            last = std::max(last, place_operation(place, u.name, actual, values_u, condition_u, u.clbit_ids));
            check_qubit_lists_agree(u.positions, u.edge_positions, false, u.name, u.vertex, place.definition);
            return std::nullopt;
        };
        // An empty body leaves the result at 0, which does not change the circuit's depth.
        calls_.expand(callee, call, CallFrame{std::move(qubits), std::move(values), std::move(condition)}, visit);
        return last;
    }

    // Places one gate or measurement given by qubit and classical bit ids.
    uint64_t place_operation(const Place& place, const std::string& name, const std::vector<int>& qubit_ids,
                             const std::vector<double>& values, const Condition& condition,
                             const std::vector<int>& clbit_ids) {
        if (qubit_ids.empty()) {
            throw std::runtime_error("gate \"" + name + "\" at " + place.text() + " is given no qubits");
        }
        // Counts gates of the circuit and of expanded bodies alike, because admit_expansion adds
        // this to a new call's gates.
        ++placed_gates_;
        std::vector<uint64_t> qubits;
        qubits.reserve(qubit_ids.size());
        for (int id : qubit_ids) qubits.push_back(local_qubit(id, place));
        // Looks for each id among those before it: for 3, 5, 3 the third is found at the front and
        // refused. The quadratic search needs no extra storage.
        for (size_t i = 1; i < qubit_ids.size(); ++i) {
            if (std::find(qubit_ids.begin(), qubit_ids.begin() + static_cast<std::ptrdiff_t>(i), qubit_ids[i]) !=
                qubit_ids.begin() + static_cast<std::ptrdiff_t>(i)) {
                throw std::runtime_error("gate \"" + name + "\" at " + place.text() + " names qubit " +
                                         std::to_string(qubit_ids[i]) + " twice");
            }
        }

        // Handled before the shape check, so a measurement is not held to the gate shapes and may
        // cover any number of qubits.
        if (name == gate_name_of(MEASURE)) {
            if (!condition.empty()) {
                throw std::runtime_error("MEASURE at " + place.text() + " is conditional; measurements cannot be");
            }
            // Spare bits are allowed: 2 qubits with 3 bits use the first two, qubit i writing to
            // bit i.
            if (clbit_ids.size() < qubits.size()) {
                throw std::runtime_error("MEASURE at " + place.text() + " measures " + counted(qubits.size(), "qubit") +
                                         " but has " + counted(clbit_ids.size(), "classical bit") + " to write");
            }
            std::vector<uint64_t> clbits;
            clbits.reserve(qubits.size());
            for (size_t i = 0; i < qubits.size(); ++i) clbits.push_back(local_clbit(clbit_ids[i], place));
            return timelines_.place_measure(qubits, clbits);
        }

        // An empty string means the name and qubit count go together. This must precede the choice
        // below, whose last branch reads qubits[2] without testing the size.
        const std::string shape_error = gate_shape_error(name, qubits.size());
        if (!shape_error.empty()) throw std::runtime_error(shape_error + " at " + place.text());
        GateUnit unit;
        // Parameters matter only in this branch, and only the first one is used.
        if (qubits.size() == 1) {
            if (values.empty()) {
                // Without its angle a rotation would turn by the "no angle" marker.
                if (gate_uses_angle(gate_code_of(name))) {
                    throw std::runtime_error("gate \"" + name + "\" at " + place.text() +
                                             " needs an angle, but \"params\" gives none");
                }
                unit = make_one_qubit_unit(name, qubits[0]);
            } else {
                // Keeps NaN and infinities, which an evaluated parameter may also yield, out of
                // the gate's angle.
                if (!std::isfinite(values[0])) {
                    throw std::runtime_error("the parameter of gate \"" + name + "\" at " + place.text() +
                                             " is not a finite number");
                }
                unit = make_one_qubit_unit(name, qubits[0], degrees(values[0]));
            }
        } else if (qubits.size() == 2) {
            // The qubits go on in the order the vertex lists them.
            unit = make_two_qubit_unit(name, qubits[0], qubits[1]);
        } else {
            unit = make_three_qubit_unit(name, qubits[0], qubits[1], qubits[2]);
        }
        return timelines_.place_gate(std::move(unit), condition);
    }

    const igraph_t* graph_;
    const uint64_t qubit_count_;
    const uint64_t clbit_count_;
    Timelines timelines_;
    IdRanges qubit_map_;
    IdRanges clbit_map_;
    // The next free local index, which is also the number declared so far; declare_register keeps
    // it within the circuit's count.
    uint64_t qubit_counter_ = 0;
    uint64_t clbit_counter_ = 0;
    DefinitionCalls calls_;
    std::unordered_map<igraph_integer_t, std::vector<BodyVertex>> bodies_;  // by definition vertex
    uint64_t placed_gates_ = 0;    // gates and measurements, calls expanded
    uint64_t admitted_gates_ = 0;  // a total known to fit the memory available
};

void check_count(int count, const char* what, int limit) {
    // Tested first, so the cast to size_t in the message below sees no negative number.
    if (count < 0) {
        throw std::runtime_error(std::string("the circuit's ") + what + " count " + std::to_string(count) +
                                 " is negative");
    }
    // The limit itself is allowed.
    if (count > limit) {
        throw std::runtime_error("the circuit has " + counted(static_cast<size_t>(count), what) + "; at most " +
                                 std::to_string(limit) + " can be simulated");
    }
}

}  // namespace

void check_circuit_counts(int qubit_count, int clbit_count) {
    check_count(qubit_count, "qubit", max_circuit_qubits);
    // With the largest int as its limit, this can fail only for a negative count.
    check_count(clbit_count, "classical bit", std::numeric_limits<int>::max());
}

// Uses a fresh builder for each call, so nothing carries over between builds.
Circuit build_circuit(const igraph_t* graph, const std::vector<igraph_integer_t>& vertices, int qubit_count,
                      int clbit_count) {
    return CircuitBuilder(graph, qubit_count, clbit_count).build(vertices);
}

}  // namespace tessel
