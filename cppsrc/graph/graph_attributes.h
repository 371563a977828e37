#pragma once

// Typed reads of the attribute dictionaries that python-igraph keeps behind
// a circuit graph. This is the only code that looks into them.
//
// Every function here calls the Python C API: the calling thread must hold
// the interpreter lock. Failures throw:
//   - std::runtime_error for a missing attribute, an element that is not
//     there or a text holding a NUL, with the attribute's name and the
//     vertex or edge id;
//   - pybind11::error_already_set carrying a RuntimeError (chained to the
//     original TypeError or OverflowError) for a value that is not a number;
//   - pybind11::error_already_set carrying the caller's own exception when
//     Python code that the graph holds raises (a parameter function, a
//     __str__), with a note saying where it ran.
//
// That Python code may change any list it can reach while a reader runs, so
// readers keep their own references to the lists and elements they use and
// check a list's length at every step.

#include <pybind11/pybind11.h>

#include <igraph.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <unordered_map>
#include <vector>

#include "graph/igraph_errors.h"
#include "graph/igraph_vectors.h"

namespace tessel {

// The first members of python-igraph's attribute record.
struct attribute_record {
    PyObject* graph;
    PyObject* vertex;
    PyObject* edge;
};

// The values of the vertex attribute "type".
enum vertex_kind : int {
    gate_vertex = 0,
    call_vertex = 1,
    body_vertex = 3,  // assumed inside a definition body when "type" is missing
    register_vertex = 4,
    qubit_vertex = 5,
    clbit_vertex = 6,
};

namespace detail {

inline const attribute_record& record_of(const igraph_t* graph) {
    if (graph == nullptr || graph->attr == nullptr) {
        throw std::runtime_error("the graph carries no python-igraph attribute record");
    }
    const auto& record = *static_cast<const attribute_record*>(graph->attr);
    if (!PyDict_Check(record.graph) || !PyDict_Check(record.vertex) || !PyDict_Check(record.edge)) {
        throw std::runtime_error("the graph's attribute record does not hold python-igraph dictionaries");
    }
    return record;
}

inline std::string vertex_place(const char* name, igraph_integer_t vertex) {
    return std::string("\"") + name + "\" of vertex " + std::to_string(vertex);
}

inline std::string edge_place(const char* name, igraph_integer_t edge) {
    return std::string("\"") + name + "\" of edge " + std::to_string(edge);
}

[[noreturn]] inline void report(const char* message, const std::string& place) {
    throw std::runtime_error(std::string(message) + ": " + place);
}

// Throws the pending Python exception unchanged, noting where it was raised.
[[noreturn]] inline void rethrow_python_error(const std::string& context) {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value != nullptr && PyObject_HasAttrString(value, "add_note")) {
        PyObject* done = PyObject_CallMethod(value, "add_note", "s", context.c_str());
        Py_XDECREF(done);
        PyErr_Clear();
    }
    PyErr_Restore(type, value, traceback);
    throw pybind11::error_already_set();
}

// Turns the pending conversion error into a RuntimeError chained to it.
[[noreturn]] inline void not_a_number(const std::string& place, const char* expected = "a number") {
    pybind11::raise_from(PyExc_RuntimeError, (place + " is not " + expected).c_str());
    throw pybind11::error_already_set();
}

// The name as a Python str, made once per name: a lookup by a C text would
// make and hash a new str every time. Callers mostly pass the same literal,
// so a key is found by its last caller's pointer first, and that pointer is
// trusted only once its text matches. (Guarded by the interpreter lock.)
inline PyObject* name_key(const char* name) {
    struct Key {
        const char* last_pointer;
        std::string text;
        PyObject* key;
    };
    static std::vector<Key> keys;
    for (const Key& k : keys) {
        if (k.last_pointer == name && k.text == name) return k.key;
    }
    for (Key& k : keys) {
        if (k.text == name) {
            k.last_pointer = name;
            return k.key;
        }
    }
    PyObject* key = PyUnicode_InternFromString(name);
    if (key == nullptr) throw pybind11::error_already_set();
    keys.push_back(Key{name, name, key});
    return key;
}

// A new reference to dict[name]; a null object when there is none.
inline pybind11::object dict_item(PyObject* dict, const char* name) {
    PyObject* item = PyDict_GetItemWithError(dict, name_key(name));
    if (item == nullptr && PyErr_Occurred()) throw pybind11::error_already_set();
    return pybind11::reinterpret_borrow<pybind11::object>(item);
}

// A new reference to element `index` of a list or tuple; a null object
// beyond its current end.
inline pybind11::object item_at(const pybind11::object& sequence, Py_ssize_t index) {
    if (index < 0 || index >= PySequence_Fast_GET_SIZE(sequence.ptr())) return pybind11::object();
    return pybind11::reinterpret_borrow<pybind11::object>(PySequence_Fast_GET_ITEM(sequence.ptr(), index));
}

// The list of attribute `name` in one of the record's dictionaries; a null
// object when the attribute is missing.
inline pybind11::object attribute_list(PyObject* dict, const char* name) {
    pybind11::object list = dict_item(dict, name);
    if (list && !PyList_Check(list.ptr())) {
        throw std::runtime_error(std::string("attribute \"") + name + "\" is not a list");
    }
    return list;
}

// `place()` says where a value was read from; it is called for messages
// only, so that a read that succeeds builds no text.
template <class Place>
double number_of(PyObject* object, const Place& place) {
    const double value = PyFloat_AsDouble(object);
    if (value == -1.0 && PyErr_Occurred()) not_a_number(place());
    return value;
}

// Python's float() of a list element, as the list getters read them.
template <class Place>
double float_of(PyObject* object, const Place& place) {
    if (PyFloat_CheckExact(object)) return PyFloat_AS_DOUBLE(object);
    PyObject* as_float = PyNumber_Float(object);
    if (as_float == nullptr) not_a_number(place());
    const double value = PyFloat_AS_DOUBLE(as_float);
    Py_DECREF(as_float);
    return value;
}

}  // namespace detail

// A number read from the graph, truncated toward zero. Values that no int
// can hold (NaN, infinities, out of range) raise std::runtime_error.
// `what()` names the value for the message, and is called only for it.
template <class What, std::enable_if_t<std::is_invocable_r_v<std::string, const What&>, int> = 0>
int truncate_to_int(double value, const What& what) {
    if (!(value > static_cast<double>(std::numeric_limits<int>::min()) - 1.0 &&
          value < static_cast<double>(std::numeric_limits<int>::max()) + 1.0)) {
        throw std::runtime_error(what() + " is out of range: " + std::to_string(value));
    }
    return static_cast<int>(value);
}
inline int truncate_to_int(double value, const std::string& what) {
    return truncate_to_int(value, [&what] { return what; });
}

// The text of an object: bytes byte for byte, str as UTF-8, anything else as
// its str(), whole, NUL characters included. nullopt, with the Python error
// left pending, when the object has no text.
inline std::optional<std::string> PyObject_ConvertToCString(PyObject* object) {
    if (object == nullptr) return std::nullopt;
    PyObject* text = nullptr;
    if (PyBytes_Check(object) || PyUnicode_Check(object)) {
        Py_INCREF(object);
        text = object;
    } else {
        text = PyObject_Str(object);
        if (text == nullptr) return std::nullopt;
    }
    if (PyBytes_Check(text)) {
        std::string result(PyBytes_AS_STRING(text), static_cast<size_t>(PyBytes_GET_SIZE(text)));
        Py_DECREF(text);
        return result;
    }
    // The str's own UTF-8 form, which it keeps once made.
    Py_ssize_t length = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text, &length);
    if (utf8 == nullptr) {
        Py_DECREF(text);
        return std::nullopt;
    }
    std::string result(utf8, static_cast<size_t>(length));
    Py_DECREF(text);
    return result;
}

namespace detail {
// A name read as text ends at its first NUL wherever C code reads it, so
// "H\0junk" would pass for "H": such a text is refused.
template <class Place>
void refuse_nul(const std::string& text, const Place& place) {
    if (text.find('\0') != std::string::npos) {
        throw std::runtime_error("text with a NUL character: " + place());
    }
}
}  // namespace detail

// A vertex attribute as text. None reads as "None".
inline std::string get_vertex_string(const igraph_t* graph, const char* name, igraph_integer_t vertex) {
    const auto& record = detail::record_of(graph);
    const auto list = detail::attribute_list(record.vertex, name);
    if (!list) detail::report("No such attribute", detail::vertex_place(name, vertex));
    const auto item = detail::item_at(list, vertex);
    if (!item) detail::report("null element in PyList", detail::vertex_place(name, vertex));
    auto text = PyObject_ConvertToCString(item.ptr());
    if (!text) {
        const std::string message =
            "error while calling PyObject_ConvertToCString: " + detail::vertex_place(name, vertex);
        if (PyErr_Occurred()) {
            pybind11::raise_from(PyExc_RuntimeError, message.c_str());
            throw pybind11::error_already_set();
        }
        throw std::runtime_error(message);
    }
    detail::refuse_nul(*text, [&] { return detail::vertex_place(name, vertex); });
    return *text;
}

// A vertex attribute as a number; `default_value` when the attribute is
// missing or the vertex's element is None.
inline double get_vertex_number(const igraph_t* graph, const char* name, igraph_integer_t vertex,
                                double default_value) {
    const auto& record = detail::record_of(graph);
    const auto list = detail::attribute_list(record.vertex, name);
    if (!list) return default_value;
    const auto item = detail::item_at(list, vertex);
    if (!item || item.is_none()) return default_value;
    return detail::number_of(item.ptr(), [&] { return detail::vertex_place(name, vertex); });
}

// A vertex attribute holding a list (or tuple) of numbers. A missing
// attribute, None and an empty list all read as an empty list.
inline std::vector<double> get_vertex_float_list(const igraph_t* graph, const char* name,
                                                 igraph_integer_t vertex) {
    const auto& record = detail::record_of(graph);
    std::vector<double> values;
    const auto list = detail::attribute_list(record.vertex, name);
    if (!list) return values;
    const auto item = detail::item_at(list, vertex);
    if (!item || !(PyList_Check(item.ptr()) || PyTuple_Check(item.ptr()))) return values;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(item.ptr());
    values.reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        const auto element = detail::item_at(item, i);
        if (!element) break;
        values.push_back(detail::float_of(
            element.ptr(), [&] { return detail::vertex_place(name, vertex) + ", item " + std::to_string(i); }));
    }
    return values;
}

// The selector of a vertex's incoming edges.
inline igraph_es_t incoming_edges(igraph_integer_t vertex) {
    igraph_es_t selector;
    check_igraph(igraph_es_incident(&selector, vertex, IGRAPH_IN));
    return selector;
}

// An edge attribute over the selected edges, in ascending edge id; edges
// whose value is None are skipped.
inline std::vector<double> get_edge_float_list(const igraph_t* graph, const char* name, igraph_es_t selector) {
    const auto& record = detail::record_of(graph);
    const auto list = detail::attribute_list(record.edge, name);
    if (!list) throw std::runtime_error(std::string("No such attribute: edge attribute \"") + name + "\"");

    igraph_eit_t iterator;
    check_igraph(igraph_eit_create(graph, selector, &iterator));
    std::vector<igraph_integer_t> edges;
    edges.reserve(static_cast<size_t>(IGRAPH_EIT_SIZE(iterator)));
    for (; !IGRAPH_EIT_END(iterator); IGRAPH_EIT_NEXT(iterator)) edges.push_back(IGRAPH_EIT_GET(iterator));
    igraph_eit_destroy(&iterator);
    std::sort(edges.begin(), edges.end());

    std::vector<double> values;
    values.reserve(edges.size());
    for (igraph_integer_t edge : edges) {
        const auto item = detail::item_at(list, edge);
        if (!item || item.is_none()) continue;
        values.push_back(detail::float_of(item.ptr(), [&] { return detail::edge_place(name, edge); }));
    }
    return values;
}

// A gate's (or call's) qubits as its incoming edges write them: their
// "qubit" values in ascending edge id, None skipped, truncated to ints. Empty
// when no edge of the graph carries "qubit" at all. Read for every gate, so
// it reads the incidence list straight into a vector kept per thread.
inline std::vector<int> get_incoming_qubits(const igraph_t* graph, igraph_integer_t vertex) {
    std::vector<int> qubits;
    const auto list = detail::attribute_list(detail::record_of(graph).edge, "qubit");
    if (!list) return qubits;
    thread_local igraph_int_vector incident;
    check_igraph(igraph_incident(graph, incident.get(), vertex, IGRAPH_IN));
    igraph_integer_t* const edges = VECTOR(*incident.get());
    const igraph_integer_t count = incident.size();
    std::sort(edges, edges + count);
    qubits.reserve(static_cast<size_t>(count));
    for (igraph_integer_t i = 0; i < count; ++i) {
        const igraph_integer_t edge = edges[i];
        const auto item = detail::item_at(list, edge);
        if (!item || item.is_none()) continue;
        auto place = [edge] { return detail::edge_place("qubit", edge); };
        if (PyLong_CheckExact(item.ptr())) {
            int overflow = 0;
            const long id = PyLong_AsLongAndOverflow(item.ptr(), &overflow);
            if (overflow == 0 && id >= std::numeric_limits<int>::min() && id <= std::numeric_limits<int>::max()) {
                qubits.push_back(static_cast<int>(id));
                continue;
            }
        }
        qubits.push_back(truncate_to_int(detail::float_of(item.ptr(), place), place));
    }
    return qubits;
}

// The values of a definition body vertex's parameter functions, computed
// from its call's values. Each function takes as many consecutive pindex
// entries as it has positional parameters: entry -1 passes all call values
// as one list, any other entry picks one call value. A function without
// parameters is called without arguments; a plain number stands for itself.
// Missing, too few or out-of-range pindex entries, and a "params" element
// that is neither, raise "Something is wrong with callee parameters.".
inline std::vector<double> evaluate_callee_params(const igraph_t* graph, igraph_integer_t vertex,
                                                  const std::vector<double>& call_values,
                                                  const std::vector<double>& pindex) {
    static const char* const wrong_parameters = "Something is wrong with callee parameters.";
    const auto& record = detail::record_of(graph);
    std::vector<double> values;
    const auto list = detail::attribute_list(record.vertex, "params");
    if (!list) return values;
    const auto params = detail::item_at(list, vertex);
    if (!params || !(PyList_Check(params.ptr()) || PyTuple_Check(params.ptr()))) return values;

    const size_t m = pindex.size();
    size_t k = 0;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(params.ptr());
    values.reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        const auto held = detail::item_at(params, i);
        if (!held) break;
        PyObject* function = held.ptr();
        const std::string place = "parameter function " + std::to_string(i) + " of vertex " + std::to_string(vertex);
        if (!PyFunction_Check(function)) {
            if (PyFloat_Check(function) || PyLong_Check(function)) {
                values.push_back(detail::number_of(function, [&] { return place; }));
                continue;
            }
            throw std::runtime_error(wrong_parameters);
        }
        const auto* code = reinterpret_cast<PyCodeObject*>(PyFunction_GetCode(function));
        const size_t arity = static_cast<size_t>(code->co_argcount);

        pybind11::object result;
        if (arity == 0) {
            result = pybind11::reinterpret_steal<pybind11::object>(PyObject_CallNoArgs(function));
        } else {
            if (k + arity > m) throw std::runtime_error(wrong_parameters);
            if (truncate_to_int(pindex[k], "pindex") == -1) {
                pybind11::list all;
                for (double v : call_values) all.append(pybind11::float_(v));
                result = pybind11::reinterpret_steal<pybind11::object>(PyObject_CallOneArg(function, all.ptr()));
            } else {
                pybind11::tuple arguments(arity);
                for (size_t j = 0; j < arity; ++j) {
                    const int position = truncate_to_int(pindex[k + j], "pindex");
                    if (position < 0 || static_cast<size_t>(position) >= call_values.size()) {
                        throw std::runtime_error(wrong_parameters);
                    }
                    arguments[j] = pybind11::float_(call_values[static_cast<size_t>(position)]);
                }
                result = pybind11::reinterpret_steal<pybind11::object>(PyObject_CallObject(function, arguments.ptr()));
            }
            k += arity;
        }
        if (!result) detail::rethrow_python_error("in " + place);
        values.push_back(detail::number_of(result.ptr(), [&] { return "the value of " + place; }));
    }
    return values;
}

// A graph attribute as a number.
inline double get_graph_number(const igraph_t* graph, const char* name) {
    const auto& record = detail::record_of(graph);
    const auto value = detail::dict_item(record.graph, name);
    if (!value) throw std::runtime_error(std::string("No such attribute: graph attribute \"") + name + "\"");
    return detail::number_of(value.ptr(), [&] { return std::string("graph attribute \"") + name + "\""; });
}

namespace detail {
// Calls visit(text, vertex) for each "def" value that is not None, from the
// highest vertex id down, until visit returns true.
template <typename Visit>
void walk_definitions(const igraph_t* graph, Visit visit) {
    const auto& record = record_of(graph);
    const auto list = attribute_list(record.vertex, "def");
    if (!list) return;
    for (Py_ssize_t v = PyList_GET_SIZE(list.ptr()) - 1; v >= 0; --v) {
        const auto item = item_at(list, v);
        if (!item || item.is_none()) continue;
        auto text = PyObject_ConvertToCString(item.ptr());
        if (!text) rethrow_python_error("while reading \"def\" of vertex " + std::to_string(v));
        refuse_nul(*text, [&] { return vertex_place("def", v); });
        if (visit(std::move(*text), static_cast<igraph_integer_t>(v))) return;
    }
}
}  // namespace detail

// The vertex whose "def" text equals `callee`; the highest such id when
// several do. -1 when there is none.
inline igraph_integer_t find_definition_vertex(const igraph_t* graph, const std::string& callee) {
    igraph_integer_t found = -1;
    detail::walk_definitions(graph, [&](const std::string& text, igraph_integer_t v) {
        if (text == callee) found = v;
        return found != -1;
    });
    return found;
}

// Every "def" text with the vertex that carries it, the highest id where
// several do: one pass for all the lookups of find_definition_vertex.
inline std::unordered_map<std::string, igraph_integer_t> get_definition_vertices(const igraph_t* graph) {
    std::unordered_map<std::string, igraph_integer_t> definitions;
    detail::walk_definitions(graph, [&](std::string text, igraph_integer_t v) {
        definitions.emplace(std::move(text), v);
        return false;
    });
    return definitions;
}

// Every vertex's "type" as an integer, as the grouping of a graph reads it:
// one entry per element of the attribute list, -1 for None (or a value no
// int holds). Empty when the attribute is missing.
inline std::vector<int> get_vertex_kinds(const igraph_t* graph) {
    const auto& record = detail::record_of(graph);
    std::vector<int> kinds;
    const auto list = detail::attribute_list(record.vertex, "type");
    if (!list) return kinds;
    const Py_ssize_t n = PyList_GET_SIZE(list.ptr());
    kinds.reserve(static_cast<size_t>(n));
    for (Py_ssize_t v = 0; v < n; ++v) {
        const auto item = detail::item_at(list, v);
        if (!item) break;
        if (item.is_none()) {
            kinds.push_back(-1);
            continue;
        }
        int overflow = 0;
        const long kind = PyLong_AsLongAndOverflow(item.ptr(), &overflow);
        if (kind == -1 && PyErr_Occurred()) detail::not_a_number(detail::vertex_place("type", v), "an integer");
        const bool fits = overflow == 0 && kind >= std::numeric_limits<int>::min() &&
                          kind <= std::numeric_limits<int>::max();
        kinds.push_back(fits ? static_cast<int>(kind) : -1);
    }
    return kinds;
}

}  // namespace tessel
