#pragma once

// Reading the option dictionaries of execute. A key is looked up with a
// membership test; an absent key keeps the backend's default, a present one
// is converted with pybind11's casters, so that exactly the values they take
// are taken. A value they refuse raises TypeError naming the option, the
// value's type and what the option takes (option "shots" must be an int, not
// str); an integer outside the option's range raises ValueError. An error
// that Python raises while looking up or iterating propagates unchanged.

#include <pybind11/pybind11.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace tessel {

namespace detail {

inline std::string type_name(pybind11::handle value) { return Py_TYPE(value.ptr())->tp_name; }

// What an option of type T takes, for messages.
template <typename T>
struct option_kind;
template <>
struct option_kind<bool> {
    static constexpr const char* text = "a bool";
};
template <>
struct option_kind<int> {
    static constexpr const char* text = "an int";
};
template <>
struct option_kind<double> {
    static constexpr const char* text = "a number";
};
template <>
struct option_kind<unsigned short> {
    static constexpr const char* text = "an int";
};
template <>
struct option_kind<unsigned long> {
    static constexpr const char* text = "an int";
};
template <>
struct option_kind<std::string> {
    static constexpr const char* text = "a str";
};

// The value as a Python int when pybind11's int caster reads it as an
// integer at all, whatever its range; a null object otherwise. That caster
// refuses floats, reads ints and __index__ objects, and falls back on int()
// for other numbers.
inline pybind11::object as_python_int(pybind11::handle value) {
    if (PyFloat_Check(value.ptr())) return pybind11::object();
    PyObject* number = nullptr;
    if (PyLong_Check(value.ptr()) || PyIndex_Check(value.ptr())) number = PyNumber_Index(value.ptr());
    if (number == nullptr && PyNumber_Check(value.ptr())) {
        PyErr_Clear();
        number = PyNumber_Long(value.ptr());
    }
    PyErr_Clear();
    return pybind11::reinterpret_steal<pybind11::object>(number);
}

[[noreturn]] inline void wrong_type(const char* key, const std::string& given, const std::string& takes) {
    throw pybind11::type_error("option \"" + std::string(key) + "\" must be " + takes + ", not " + given);
}

template <typename Bound>
[[noreturn]] void out_of_range(const char* key, const std::string& takes, Bound low, Bound high,
                               const std::string& given) {
    throw pybind11::value_error("option \"" + std::string(key) + "\" must be " + takes + " from " +
                                std::to_string(low) + " to " + std::to_string(high) + ", not " + given);
}

// A refused integer of the right kind is one outside T's range.
template <typename T>
[[noreturn]] void refused(const char* key, pybind11::handle value) {
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        if (const auto number = as_python_int(value)) {
            using Bound = std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>;
            out_of_range(key, option_kind<T>::text, static_cast<Bound>(std::numeric_limits<T>::min()),
                         static_cast<Bound>(std::numeric_limits<T>::max()), pybind11::str(number));
        }
    }
    if constexpr (std::is_same_v<T, std::string>) {
        if (PyUnicode_Check(value.ptr())) {
            throw pybind11::value_error("option \"" + std::string(key) + "\" is a str that UTF-8 cannot encode");
        }
    }
    wrong_type(key, type_name(value), option_kind<T>::text);
}

// Whether list(value) may work: the value is iterable or a sequence.
inline bool iterable(pybind11::handle value) {
    return Py_TYPE(value.ptr())->tp_iter != nullptr || PySequence_Check(value.ptr());
}

}  // namespace detail

template <typename T>
T convert_option(pybind11::handle value, const char* key) {
    pybind11::detail::make_caster<T> caster;
    if (!caster.load(value, true)) detail::refused<T>(key, value);
    return pybind11::detail::cast_op<T>(std::move(caster));
}

// A sequence of ints in its own order: a list as it is, anything else
// through list(value). A str is refused whole: its items are never ints.
template <>
inline std::vector<int> convert_option<std::vector<int>>(pybind11::handle value, const char* key) {
    static const std::string takes = "a sequence of ints";
    if (PyUnicode_Check(value.ptr()) || !detail::iterable(value)) {
        detail::wrong_type(key, detail::type_name(value), takes);
    }
    const auto items = pybind11::isinstance<pybind11::list>(value)
                           ? pybind11::reinterpret_borrow<pybind11::list>(value)
                           : pybind11::list(pybind11::reinterpret_borrow<pybind11::object>(value));
    std::vector<int> result;
    result.reserve(items.size());
    size_t position = 0;
    for (pybind11::handle item : items) {
        pybind11::detail::make_caster<int> caster;
        if (!caster.load(item, true)) {
            const std::string where = " at item " + std::to_string(position);
            if (const auto number = detail::as_python_int(item)) {
                detail::out_of_range(key, takes, static_cast<long long>(INT_MIN), static_cast<long long>(INT_MAX),
                                     std::string(pybind11::str(number)) + where);
            }
            detail::wrong_type(key, detail::type_name(value) + " holding " + detail::type_name(item) + where, takes);
        }
        result.push_back(pybind11::detail::cast_op<int>(std::move(caster)));
        ++position;
    }
    return result;
}

// A set of ints: duplicates collapse and the order given does not matter.
template <>
inline std::set<int> convert_option<std::set<int>>(pybind11::handle value, const char* key) {
    const auto items = convert_option<std::vector<int>>(value, key);
    return std::set<int>(items.begin(), items.end());
}

template <typename T>
T option_or(const pybind11::dict& options, const char* key, T fallback) {
    if (!options.contains(key)) return fallback;
    return convert_option<T>(options[key], key);
}

// An int option that must lie between low and high, both included.
inline int int_option_or(const pybind11::dict& options, const char* key, int fallback, int low, int high) {
    const int value = option_or<int>(options, key, fallback);
    if (value < low || value > high) {
        detail::out_of_range(key, "an int", static_cast<long long>(low), static_cast<long long>(high),
                             std::to_string(value));
    }
    return value;
}

// Every selected qubit lies in the circuit: one outside it would leave every
// key empty, or measure nothing. IndexError names it.
template <class Qubits>
void check_qubit_selection(const char* key, const Qubits& qubits, uint64_t qubit_count) {
    for (int q : qubits) {
        if (q < 0 || static_cast<uint64_t>(q) >= qubit_count) {
            throw pybind11::index_error("option \"" + std::string(key) + "\" names qubit " + std::to_string(q) +
                                        ", but the circuit has " +
                                        (qubit_count == 0 ? std::string("no qubits")
                                                          : "qubits 0 to " + std::to_string(qubit_count - 1)));
        }
    }
}

}  // namespace tessel
