#pragma once

#include <pybind11/pybind11.h>

#include <igraph.h>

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

}  // namespace tessel
