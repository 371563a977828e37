#pragma once

// Reading the option dictionaries of execute. A key is looked up with a
// membership test; an absent key keeps the backend's default, a present one
// is converted with pybind11's casters. A value that does not convert raises
// pybind11::cast_error (RuntimeError in Python); an error that Python raises
// while looking up or iterating propagates unchanged.

#include <pybind11/pybind11.h>

#include <set>
#include <vector>

namespace tessel {

template <typename T>
T convert_option(pybind11::handle value) {
    return pybind11::cast<T>(value);
}

// A sequence of ints in its own order: a list as it is, anything else
// through list(value).
template <>
inline std::vector<int> convert_option<std::vector<int>>(pybind11::handle value) {
    const auto items = pybind11::isinstance<pybind11::list>(value)
                           ? pybind11::reinterpret_borrow<pybind11::list>(value)
                           : pybind11::list(pybind11::reinterpret_borrow<pybind11::object>(value));
    std::vector<int> result;
    result.reserve(items.size());
    for (pybind11::handle item : items) result.push_back(pybind11::cast<int>(item));
    return result;
}

// A set of ints: duplicates collapse and the order given does not matter.
template <>
inline std::set<int> convert_option<std::set<int>>(pybind11::handle value) {
    const auto items = convert_option<std::vector<int>>(value);
    return std::set<int>(items.begin(), items.end());
}

template <typename T>
T option_or(const pybind11::dict& options, const char* key, T fallback) {
    if (!options.contains(key)) return fallback;
    return convert_option<T>(options[key]);
}

}  // namespace tessel
