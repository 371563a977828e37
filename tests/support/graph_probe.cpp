// Test-only bindings of the graph attribute readers, the option conversions
// and the gate catalogue, so that pytest can check them on graphs from the
// builder and against the package's gate table.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <stdexcept>
#include <string>

#include "graph/circuit_builder.h"
#include "graph/qubit_groups.h"
#include "graph/register_name.h"
#include "graph/graph_attributes.h"
#include "graph/igraph_vectors.h"
#include "graph/graph_capsule.h"
#include "binding/options.h"
#include "nmr/circuit_conversion.h"
#include "nmr/task_payload.h"
#include "model/circuit_text.h"
#include "model/gate_set.h"
#include "simulator/state/state_memory.h"

namespace py = pybind11;
using namespace tessel;

namespace {
// The igraph error handler is process-wide and the module installs its own
// copy on import; take it back before each read.
const igraph_t* probe_graph(const py::capsule& c) {
    install_igraph_error_handler();
    return graph_from_capsule(c);
}

// Flattens one gate unit into a dict keyed by field name, with the condition as a (bits, cmp,
// constant) tuple, so that tests can compare units with plain Python values.
py::dict unit_dict(const GateUnit& u) {
    py::dict d;
    d["name"] = u.name;
    d["code"] = u.code;
    d["qubit"] = u.qubit;
    d["qubit2"] = u.qubit2;
    d["qubit3"] = u.qubit3;
    d["qubit_count"] = u.qubit_count;
    d["angle"] = u.angle;
    d["clbit"] = u.clbit;
    d["condition"] = py::make_tuple(u.condition.bits, u.condition.cmp, u.condition.constant);
    return d;
}

// The circuit as plain Python values: its counts and, per step, its units.
py::dict circuit_dict(const Circuit& c) {
    py::list layers;
    for (const auto& step : c.layers) {
        py::list units;
        for (const auto& u : step.units) units.append(unit_dict(u));
        // A new dict for each step: the list holds references, so a dict shared between steps
        // would make every entry show the last one.
        py::dict layer;
        layer["qubit_sum"] = step.qubit_sum;
        layer["measure_count"] = step.measure_count;
        layer["units"] = units;
        layers.append(layer);
    }
    py::dict d;
    d["qubit_number"] = c.qubit_number;
    d["clbit_number"] = c.clbit_number;
    d["circuit_number"] = c.circuit_number;
    d["layers"] = layers;
    return d;
}
}  // namespace

// The bindings that read a graph take its capsule and go through probe_graph on each call, so the
// error handler is back in place whichever module was imported last. Arguments and results are
// otherwise passed on as they are, and pybind11's STL casters copy lists into vectors and back.
PYBIND11_MODULE(tessel_graph_probe, m) {
    install_igraph_error_handler();

    m.def("vertex_string", [](py::capsule c, const std::string& name, igraph_integer_t v) {
        // Handed over as bytes because pybind11 would decode a std::string as UTF-8 and raise on
        // text that is not valid UTF-8.
        return py::bytes(get_vertex_string(probe_graph(c), name.c_str(), v));
    });
    m.def("vertex_number", [](py::capsule c, const std::string& name, igraph_integer_t v, double fallback) {
        // The caller picks the fallback, so a test can choose a value that the graph does not hold
        // and tell the two apart.
        return get_vertex_number(probe_graph(c), name.c_str(), v, fallback);
    });
    m.def("vertex_float_list", [](py::capsule c, const std::string& name, igraph_integer_t v) {
        return get_vertex_float_list(probe_graph(c), name.c_str(), v);
    });
    m.def("incoming_edge_float_list", [](py::capsule c, const std::string& name, igraph_integer_t v) {
        // The edge reader takes a selection of edges, here those that lead into v, where the
        // vertex readers take the vertex itself.
        return get_edge_float_list(probe_graph(c), name.c_str(), incoming_edges(v));
    });
    m.def("callee_params", [](py::capsule c, igraph_integer_t v, const std::vector<double>& values,
                              const std::vector<double>& pindex) {
        return evaluate_callee_params(probe_graph(c), v, values, pindex);
    });
    m.def("graph_number", [](py::capsule c, const std::string& name) {
        return get_graph_number(probe_graph(c), name.c_str());
    });
    m.def("definition_vertex", [](py::capsule c, const std::string& name) {
        return find_definition_vertex(probe_graph(c), name);
    });
    m.def("vertex_kinds", [](py::capsule c) { return get_vertex_kinds(probe_graph(c)); });
    m.def("topological_order", [](py::capsule c) { return topological_order(probe_graph(c)); });

    // The NMR payload and the qubit count that the conversion returns.
    m.def("nmr_payload", [](py::capsule c, py::dict options) {
        std::vector<NmrGate> gates;
        // Fills gates by reference, so it has to finish before the payload is built. Kept out of
        // the make_tuple call, whose arguments C++ may evaluate in any order.
        const int qnum = convert_circuit(probe_graph(c), gates);
        return py::make_tuple(build_task_payload(gates, options), qnum);
    });
    // The vertices are walked as the caller lists them; circuit_vertices below supplies the list
    // of a sequential run.
    m.def("build_circuit", [](py::capsule c, const std::vector<igraph_integer_t>& vertices, int qubits, int clbits) {
        return circuit_dict(build_circuit(probe_graph(c), vertices, qubits, clbits));
    });
    // The vertex list a sequential run walks: the groups' parts of a
    // topological order, one group after another.
    m.def("circuit_vertices", [](py::capsule c) {
        const igraph_t* graph = probe_graph(c);
        std::vector<igraph_integer_t> vertices;
        // With the topological order 0, 1, 2, 3 and groups {0, 2} and {1, 3}, in that order, the
        // result is 0, 2, 1, 3: order holds within a group, not across groups.
        for (const auto& list : group_vertex_lists(split_qubit_groups(graph), topological_order(graph))) {
            vertices.insert(vertices.end(), list.begin(), list.end());
        }
        return vertices;
    });
    // Takes the same arguments as build_circuit, so a test can hold the text against the dict of
    // the same circuit.
    m.def("circuit_text", [](py::capsule c, const std::vector<igraph_integer_t>& vertices, int qubits, int clbits) {
        return circuit_to_text(build_circuit(probe_graph(c), vertices, qubits, clbits));
    });
    // The simulator's catalogue, code by code from 1: each gate's name, how
    // many qubits it acts on and whether it takes an angle.
    m.def("gate_catalogue", [] {
        py::list gates;
        // Entry 0 of gate_names is left out, so the gate with code k stands at index k - 1 of the
        // returned list.
        for (size_t code = 1; code < gate_names.size(); ++code) {
            const auto c = static_cast<int32_t>(code);
            gates.append(py::make_tuple(std::string(gate_names[code]), gate_qubit_count(c), gate_uses_angle(c)));
        }
        return gates;
    });
    m.def("register_name", [](const std::string& name) {
        const auto r = parse_register_name(name);
        // The order of the tuple is part of what the tests rely on: qubits, first, count.
        return py::make_tuple(r.qubits, r.first, r.count);
    });

    // The memory guard's estimate, part by part, for the benchmark.
    m.def("simulation_peak", [](const std::vector<uint64_t>& group_qubits) {
        const SimulationPeak peak = simulation_peak(group_qubits);
        py::dict d;
        d["states"] = peak.states;
        d["probability_vectors"] = peak.probability_vectors;
        d["joined_probabilities"] = peak.joined_probabilities;
        d["joined_states"] = peak.joined_states;
        d["runtime"] = peak.runtime;
        d["total"] = peak.total();
        // Comes from a call of its own and is not a field of the peak, unlike the parts above it;
        // total is what the peak itself reports.
        d["output"] = simulation_output_bytes(group_qubits);
        return d;
    });
    // The same split for outcomes: each part under its own key, next to the total that the peak
    // computes, so that a measured figure can be set against a single part.
    m.def("outcome_peak", [](uint64_t keys, uint64_t width, bool summed, uint64_t shots) {
        const OutcomePeak peak = outcome_peak(keys, width, summed, shots);
        py::dict d;
        d["probability_map"] = peak.probability_map;
        d["selection_table"] = peak.selection_table;
        d["counts_map"] = peak.counts_map;
        d["counting_lists"] = peak.counting_lists;
        d["total"] = peak.total();
        return d;
    });

    // The template argument of option_or must be known at compile time, so kind selects the
    // instantiation at run time. The branches yield different C++ types, and py::cast brings them
    // to the one return type, py::object.
    m.def("option", [](py::dict options, const char* key, const std::string& kind) -> py::object {
        if (kind == "bool") return py::cast(option_or<bool>(options, key, false));
        if (kind == "int") return py::cast(option_or<int>(options, key, -1));
        // The fallback is the largest 16-bit value; like -1 and "default" in the neighbouring
        // branches, it is easy to recognise in a result.
        if (kind == "uint16") return py::cast(option_or<unsigned short>(options, key, 65535));
        if (kind == "str") return py::cast(option_or<std::string>(options, key, "default"));
        if (kind == "int_set") return py::cast(option_or<std::set<int>>(options, key, {}));
        if (kind == "int_list") return py::cast(option_or<std::vector<int>>(options, key, {}));
        // Reaches Python as a ValueError, so a misspelt kind fails the test instead of returning
        // some default.
        throw std::invalid_argument("unknown option kind " + kind);
    });
}
