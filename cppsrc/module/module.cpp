// The extension module tessel_backends: BasicSimulator, NMR and Result.

#include <pybind11/pybind11.h>

#include <utility>

#include "basic_simulator/basic_simulator.h"
#include "binding/result.h"
#include "distributed/agreement.h"
#include "graph/graph_capsule.h"
#include "graph/igraph_errors.h"
#include "module/version_check.h"
#include "nmr/nmr.h"

namespace py = pybind11;

#define TESSEL_STRINGIFY(x) #x
#define TESSEL_TOSTRING(x) TESSEL_STRINGIFY(x)

namespace {

// The major.minor version this module was compiled for, such as "3.11".
constexpr const char* compiled_python_version = TESSEL_TOSTRING(PY_MAJOR_VERSION) "." TESSEL_TOSTRING(PY_MINOR_VERSION);

// execute with the graph object: its capsule is taken inside the call,
// while the argument keeps the graph alive.
template <class Backend>
Result execute_graph(Backend& backend, const tessel::IgraphGraph& graph, py::dict options) {
    return backend.execute(graph.capsule(), std::move(options));
}

void define_module(py::module_& m) {
    m.doc() = "Tessel Backends";

    // igraph's default error handler ends the process; ours lets each
    // failing call raise instead.
    tessel::install_igraph_error_handler();

    // Memory that a run needs and cannot have, with a text that says why.
    py::register_exception_translator([](std::exception_ptr error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const tessel::MemoryShortage& e) {
            PyErr_SetString(PyExc_MemoryError, e.what());
        }
    });

    // Each execute takes the capsule of a python-igraph graph, which only
    // points into the graph, or the igraph.Graph itself, which the call
    // keeps alive while it runs.
    py::class_<BasicSimulator>(m, "BasicSimulator", "Exact local state-vector simulator.")
        .def(py::init<>())
        .def("execute", &BasicSimulator::execute,
             "Simulate the circuit graph in the capsule with the given options. The graph must stay alive "
             "during the call: the capsule does not keep it.")
        .def("execute", &execute_graph<BasicSimulator>, "Simulate the circuit graph with the given options.");

    py::class_<Nmr>(m, "NMR", "Runs circuits on the NMR quantum computer through a task server.")
        .def(py::init<>())
        .def("execute", &Nmr::execute,
             "Run the circuit graph in the capsule on the NMR device. The graph must stay alive during the "
             "call: the capsule does not keep it.")
        .def("execute", &execute_graph<Nmr>, "Run the circuit graph on the NMR device.");

    tessel::define_result(m);
}

py::module_::module_def module_definition;

}  // namespace

// Written out instead of PYBIND11_MODULE so that the version rule is the
// project's own, testable function.
extern "C" PYBIND11_EXPORT PyObject* PyInit_tessel_backends() {
    const char* running = Py_GetVersion();
    if (!tessel::interpreter_version_matches(compiled_python_version, running)) {
        PyErr_Format(PyExc_ImportError,
                     "Python version mismatch: module was compiled for Python %s, "
                     "but the interpreter version is incompatible: %s.",
                     compiled_python_version, running);
        return nullptr;
    }
    py::detail::get_internals();
    auto m = py::module_::create_extension_module("tessel_backends", nullptr, &module_definition);
    try {
        define_module(m);
        return m.ptr();
    } catch (py::error_already_set& e) {
        py::raise_from(e, PyExc_ImportError, "initialization failed");
        return nullptr;
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
        return nullptr;
    }
}
