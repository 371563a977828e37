#pragma once

#include <pybind11/pybind11.h>

#include <igraph.h>

#include <string>

#include "graph/graph_attributes.h"
#include "graph/igraph_errors.h"

namespace tessel {

// The igraph graph inside a capsule from python-igraph's
// Graph.__graph_as_capsule(), borrowed for the length of one call.
// python-igraph's capsules carry no name; a capsule with a name holds
// something else, and reading it as a graph would crash, so it is refused
// with TypeError before its pointer is read. Nothing can tell a capsule
// whose graph was freed: the capsule does not keep its graph alive.
inline const igraph_t* graph_from_capsule(const pybind11::capsule& capsule) {
    const char* name = PyCapsule_GetName(capsule.ptr());
    if (name == nullptr && PyErr_Occurred()) throw pybind11::error_already_set();
    if (name != nullptr) {
        throw pybind11::type_error(std::string("the capsule \"") + name +
                                   "\" does not hold a python-igraph graph: pass the igraph.Graph itself, or "
                                   "the capsule of its __graph_as_capsule()");
    }
    void* pointer = PyCapsule_GetPointer(capsule.ptr(), name);
    if (pointer == nullptr) throw pybind11::error_already_set();
    return static_cast<const igraph_t*>(pointer);
}

// A python-igraph graph object (an instance of igraph's GraphBase, which
// igraph.Graph extends), as execute takes it besides the bare capsule.
class IgraphGraph : public pybind11::object {
public:
    PYBIND11_OBJECT_DEFAULT(IgraphGraph, pybind11::object, IgraphGraph::check)

    // The graph's capsule, from GraphBase's own method: a subclass cannot
    // put another one in its place. Valid while this object is referenced.
    pybind11::capsule capsule() const {
        PyObject* result = PyObject_CallOneArg(graph_as_capsule().ptr(), ptr());
        if (result == nullptr) throw pybind11::error_already_set();
        return pybind11::reinterpret_steal<pybind11::capsule>(result);
    }

    static bool check(PyObject* object) {
        const pybind11::object base = graph_base();
        if (!base) return false;
        const int is_graph = PyObject_IsInstance(object, base.ptr());
        if (is_graph < 0) PyErr_Clear();
        return is_graph == 1;
    }

private:
    // igraph's GraphBase, or a null object while python-igraph is not
    // imported: then no object can be one of its graphs.
    static pybind11::object graph_base() {
        PyObject* module = PyImport_GetModule(pybind11::str("igraph._igraph").ptr());
        if (module == nullptr) {
            PyErr_Clear();
            return pybind11::object();
        }
        PyObject* base = PyObject_GetAttrString(module, "GraphBase");
        Py_DECREF(module);
        if (base == nullptr) PyErr_Clear();
        return pybind11::reinterpret_steal<pybind11::object>(base);
    }

    pybind11::object graph_as_capsule() const {
        const pybind11::object base = graph_base();
        if (!base) throw pybind11::type_error("python-igraph is not imported");
        return base.attr("__graph_as_capsule");
    }
};

// A private copy of the graph in a capsule, with attribute dictionaries and
// lists of its own (the values in them are shared). Python code runs while a
// backend reads a graph (option conversions, parameter functions, a value's
// __float__) and may edit the caller's graph or drop the last reference to
// it, for the capsule does not keep the graph alive; neither reaches this
// copy. python-igraph may keep an igraph library of its own (Debian's does),
// and then igraph_copy here copies no attributes: the copy's attribute record
// is made here, in the layout the readers expect. Make and destroy it with
// the interpreter lock held.
class GraphCopy {
public:
    explicit GraphCopy(const pybind11::capsule& capsule) {
        const igraph_t* original = graph_from_capsule(capsule);
        const attribute_record& from = detail::record_of(original);
        // Without an attribute handler igraph_copy leaves attr as it was.
        graph_.attr = nullptr;
        check_igraph(igraph_copy(&graph_, original));
        if (graph_.attr != nullptr) return;  // python-igraph's handler copied them
        record_.graph = PyDict_Copy(from.graph);
        record_.vertex = copy_with_own_lists(from.vertex);
        record_.edge = copy_with_own_lists(from.edge);
        if (record_.graph == nullptr || record_.vertex == nullptr || record_.edge == nullptr) {
            release();
            throw pybind11::error_already_set();
        }
        graph_.attr = &record_;
    }
    ~GraphCopy() { release(); }
    GraphCopy(const GraphCopy&) = delete;
    GraphCopy& operator=(const GraphCopy&) = delete;

    const igraph_t* get() const { return &graph_; }

private:
    // A copy of a vertex or edge dictionary whose lists are copies too.
    static PyObject* copy_with_own_lists(PyObject* dict) {
        PyObject* copy = PyDict_Copy(dict);
        if (copy == nullptr) return nullptr;
        Py_ssize_t position = 0;
        PyObject *key = nullptr, *value = nullptr;
        // Replacing the values of existing keys is allowed while iterating.
        while (PyDict_Next(copy, &position, &key, &value)) {
            if (!PyList_Check(value)) continue;
            PyObject* list = PyList_GetSlice(value, 0, PY_SSIZE_T_MAX);
            if (list == nullptr || PyDict_SetItem(copy, key, list) != 0) {
                Py_XDECREF(list);
                Py_DECREF(copy);
                return nullptr;
            }
            Py_DECREF(list);
        }
        return copy;
    }

    void release() {
        if (graph_.attr == &record_) graph_.attr = nullptr;  // ours, not the handler's
        igraph_destroy(&graph_);
        Py_CLEAR(record_.graph);
        Py_CLEAR(record_.vertex);
        Py_CLEAR(record_.edge);
    }

    igraph_t graph_;
    attribute_record record_{};
};

}  // namespace tessel

namespace pybind11::detail {
// Signatures show the graph argument as igraph.Graph.
template <>
struct handle_type_name<tessel::IgraphGraph> {
    static constexpr auto name = const_name("igraph.Graph");
};
}  // namespace pybind11::detail
