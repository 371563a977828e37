// Result in Python: its maps as dicts, and its vectors as a list of complex
// numbers (made once) and as read-only numpy arrays over the result's own
// storage.

#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <complex>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "result.h"

namespace py = pybind11;

namespace {

// A read-only numpy array over `size` elements from `data`, which `owner`
// holds; the array keeps `owner` alive.
template <class T, class Owner>
py::array read_only_view(const T* data, size_t size, std::shared_ptr<const Owner> owner) {
    auto* held = new std::shared_ptr<const Owner>(std::move(owner));
    py::capsule base(held, [](void* p) { delete static_cast<std::shared_ptr<const Owner>*>(p); });
    py::array_t<T> array({static_cast<py::ssize_t>(size)}, {static_cast<py::ssize_t>(sizeof(T))}, data, base);
    array.attr("setflags")(py::arg("write") = false);
    return std::move(array);
}

// A new list of the states on every read, as the other attributes give new
// dicts; the complex numbers in it are made on the first read only.
py::list states_of(Result& r) {
    if (!r.states_as_python) {
        const tessel::StateVector& states = *r.states;
        py::list made(states.size());
        for (size_t i = 0; i < states.size(); ++i) {
            PyObject* number = PyComplex_FromDoubles(states.data()[i].real(), states.data()[i].imag());
            if (number == nullptr) throw py::error_already_set();
            PyList_SET_ITEM(made.ptr(), static_cast<Py_ssize_t>(i), number);
        }
        r.states_as_python = std::move(made);
    }
    PyObject* copy = PyList_GetSlice(r.states_as_python.ptr(), 0, PY_SSIZE_T_MAX);
    if (copy == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::list>(copy);
}

void set_states(Result& r, const std::vector<std::complex<double>>& amplitudes) {
    auto states = std::make_shared<tessel::StateVector>(tessel::StateVector::of_size(amplitudes.size()));
    std::copy(amplitudes.begin(), amplitudes.end(), states->data());
    r.states = std::move(states);
    r.states_as_python = py::object();
}

}  // namespace

namespace tessel {

void define_result(py::module_& m) {
    py::class_<Result>(m, "Result", "Outcome probabilities, shot counts and final state of one run.")
        .def(py::init<>())
        .def_readwrite("counts", &Result::counts, "Shots per outcome key (a copy on every read).")
        .def_property("states", &states_of, &set_states,
                      "Final state amplitudes in basis-state order; empty after a measurement (a new list on "
                      "every read).")
        .def_readwrite("probabilities", &Result::probabilities, "Probability of each outcome key (a copy on every read).")
        .def_property_readonly(
            "state_vector",
            [](const Result& r) { return read_only_view(r.states->data(), r.states->size(), r.states); },
            "The final state as a read-only complex128 numpy array over the result's own storage; empty after a "
            "measurement.")
        .def_property_readonly(
            "probability_vector",
            [](const Result& r) -> py::object {
                if (!r.probability_vector) return py::none();
                return read_only_view(r.probability_vector->data(), r.probability_vector->size(), r.probability_vector);
            },
            "The probability of every basis state as a read-only float64 numpy array, where the run computed them "
            "all (every qubit selected); None otherwise.")
        .def("get_random_reading", &Result::get_random_reading, py::arg("seed") = py::none(),
             "Draw one outcome key with probability proportional to its value; a given seed (a non-negative int) "
             "draws the same key every time.")
        .def("__repr__", [](const Result& r) {
            return "<Result: " + std::to_string(r.probabilities.size()) + " outcomes, " +
                   std::to_string(r.counts.size()) + " counted, " + std::to_string(r.states->size()) +
                   " amplitudes>";
        });
}

}  // namespace tessel
