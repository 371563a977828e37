// Result in Python: its maps as dicts and its states as a list of complex
// numbers, each made once, and its vectors as read-only numpy arrays over
// the result's own storage.

#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <optional>
#include <utility>
#include <vector>

#include "binding/result.h"
#include "simulator/state/state_memory.h"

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

#if PY_VERSION_HEX < 0x030C0000
// A dict's version: every change of the dict gives it a new one.
constexpr bool dict_versions = true;
uint64_t dict_version(PyObject* dict) { return reinterpret_cast<PyDictObject*>(dict)->ma_version_tag; }
#else
// Python 3.12 deprecates the version: there every read makes a new dict.
constexpr bool dict_versions = false;
uint64_t dict_version(PyObject*) { return 0; }
#endif

// An upper bound of what a dict of `keys` str keys of up to `width` ASCII
// characters holds: each key's str object, its value (a float, or an int
// beyond the interpreter's small ones) and its share of the tables while the
// dict grows, three 8-byte index slots and two 24-byte entries in the new
// table and half that in the one it leaves.
uint64_t python_dict_bytes(uint64_t keys, uint64_t width) {
    const uint64_t text = (sizeof(PyASCIIObject) + width + 1 + 15) / 16 * 16;
    const uint64_t value = 32, table = 112;
    const uint64_t per_key = text + value + table;
    return keys > UINT64_MAX / per_key ? UINT64_MAX : keys * per_key;
}

// A new dict of the map's entries. It is refused with std::bad_alloc
// (MemoryError) before it is made when it would not fit in the memory
// available, and a failure of Python's own allocations raises MemoryError as
// well.
template <class Map, class MakeValue>
py::object dict_of(const Map& map, const MakeValue& make_value) {
    uint64_t width = 0;
    for (const auto& entry : map) width = std::max<uint64_t>(width, entry.first.size());
    tessel::ensure_memory_for(python_dict_bytes(map.size(), width));
    auto made = py::reinterpret_steal<py::object>(PyDict_New());
    if (!made) throw py::error_already_set();
    for (const auto& [key, value] : map) {
        auto text = py::reinterpret_steal<py::object>(
            PyUnicode_DecodeUTF8(key.data(), static_cast<Py_ssize_t>(key.size()), nullptr));
        if (!text) throw py::error_already_set();
        auto number = py::reinterpret_steal<py::object>(make_value(value));
        if (!number) throw py::error_already_set();
        if (PyDict_SetItem(made.ptr(), text.ptr(), number.ptr()) != 0) throw py::error_already_set();
    }
    return made;
}

// A read of a map. Every read behaves as a new dict: changing what one read
// gave changes neither the Result nor another read. The map is converted
// once, though: the dict made is kept and handed back itself while nothing
// else holds it and it is as it was made (as when a loop reads
// `result.probabilities[key]` key by key); a copy of it when another holder
// could see a later read change; and a new conversion once it was changed.
template <class Map, class MakeValue>
py::object read_dict(PythonDict& cached, const Map& map, const MakeValue& make_value) {
    PyObject* dict = cached.dict.ptr();
    const bool as_made = dict != nullptr && dict_versions && dict_version(dict) == cached.version;
    if (as_made && Py_REFCNT(dict) == 1) return cached.dict;
    py::object fresh;
    if (as_made) {
        fresh = py::reinterpret_steal<py::object>(PyDict_Copy(dict));
        if (!fresh) throw py::error_already_set();
    } else {
        fresh = dict_of(map, make_value);
    }
    cached.dict = fresh;
    cached.version = dict_version(fresh.ptr());
    return fresh;
}

py::object probabilities_of(Result& r) {
    return read_dict(r.probabilities_as_python, r.probabilities, [](double p) { return PyFloat_FromDouble(p); });
}

void set_probabilities(Result& r, const std::map<std::string, double>& probabilities) {
    r.probabilities = probabilities;
    r.probabilities_as_python = PythonDict();
}

py::object counts_of(Result& r) {
    return read_dict(r.counts_as_python, r.counts, [](int n) { return PyLong_FromLong(n); });
}

void set_counts(Result& r, const std::map<std::string, int>& counts) {
    r.counts = counts;
    r.counts_as_python = PythonDict();
}

}  // namespace

namespace tessel {

void define_result(py::module_& m) {
    py::class_<Result>(m, "Result", "Outcome probabilities, shot counts and final state of one run.")
        .def(py::init<>())
        .def_property("counts", &counts_of, &set_counts,
                      "Shots per outcome key (a dict of its own on every read).")
        .def_property("states", &states_of, &set_states,
                      "Final state amplitudes in basis-state order; empty after a measurement (a new list on "
                      "every read).")
        .def_property("probabilities", &probabilities_of, &set_probabilities,
                      "Probability of each outcome key (a dict of its own on every read).")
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
