// Test-only bindings of the graph attribute readers and the option
// conversions, so that pytest can check them on graphs from the builder.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <stdexcept>
#include <string>

#include "include/util/graph_attributes.h"
#include "include/util/igraph_vectors.h"
#include "module/graph_capsule.h"
#include "module/options.h"
#include "nmr/circuit_conversion.h"
#include "nmr/task_payload.h"

namespace py = pybind11;
using namespace tessel;

namespace {
// The igraph error handler is process-wide and the module installs its own
// copy on import; take it back before each read.
const igraph_t* probe_graph(const py::capsule& c) {
    install_igraph_error_handler();
    return graph_from_capsule(c);
}
}  // namespace

PYBIND11_MODULE(tessel_graph_probe, m) {
    install_igraph_error_handler();

    m.def("vertex_string", [](py::capsule c, const std::string& name, igraph_integer_t v) {
        return py::bytes(get_vertex_string(probe_graph(c), name.c_str(), v));
    });
    m.def("vertex_number", [](py::capsule c, const std::string& name, igraph_integer_t v, double fallback) {
        return get_vertex_number(probe_graph(c), name.c_str(), v, fallback);
    });
    m.def("vertex_float_list", [](py::capsule c, const std::string& name, igraph_integer_t v) {
        return get_vertex_float_list(probe_graph(c), name.c_str(), v);
    });
    m.def("incoming_edge_float_list", [](py::capsule c, const std::string& name, igraph_integer_t v) {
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
        const int qnum = convert_circuit(probe_graph(c), gates);
        return py::make_tuple(build_task_payload(gates, options), qnum);
    });

    m.def("option", [](py::dict options, const char* key, const std::string& kind) -> py::object {
        if (kind == "bool") return py::cast(option_or<bool>(options, key, false));
        if (kind == "int") return py::cast(option_or<int>(options, key, -1));
        if (kind == "uint16") return py::cast(option_or<unsigned short>(options, key, 65535));
        if (kind == "str") return py::cast(option_or<std::string>(options, key, "default"));
        if (kind == "int_set") return py::cast(option_or<std::set<int>>(options, key, {}));
        if (kind == "int_list") return py::cast(option_or<std::vector<int>>(options, key, {}));
        throw std::invalid_argument("unknown option kind " + kind);
    });
}
