#pragma once

#include <pybind11/pybind11.h>

#include <igraph.h>

#include "include/util/graph_attributes.h"
#include "include/util/igraph_errors.h"

namespace tessel {

// The igraph graph inside a capsule from python-igraph's
// Graph.__graph_as_capsule(), borrowed for the length of one call. The
// capsule's own name, whatever it is, is the one its pointer is read with.
inline const igraph_t* graph_from_capsule(const pybind11::capsule& capsule) {
    const char* name = PyCapsule_GetName(capsule.ptr());
    if (name == nullptr && PyErr_Occurred()) throw pybind11::error_already_set();
    void* pointer = PyCapsule_GetPointer(capsule.ptr(), name);
    if (pointer == nullptr) throw pybind11::error_already_set();
    return static_cast<const igraph_t*>(pointer);
}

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
