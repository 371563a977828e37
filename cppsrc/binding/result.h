#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "simulator/state/state_vector.h"

// A map of a Result as a Python dict, made on the first read and kept until
// the map is assigned, with the dict's version when it was made.
struct PythonDict {
    pybind11::object dict;
    uint64_t version = 0;
};

// What both backends return from execute. Kept in the global namespace:
// the Python signatures name it plainly as Result.
struct Result {
    std::map<std::string, double> probabilities;
    std::map<std::string, int> counts;
    // The final state amplitudes in basis-state order; empty after a
    // measurement. Held as the run left it, shared with the numpy arrays
    // that show it, so that an array outlives a later assignment.
    std::shared_ptr<const tessel::StateVector> states = std::make_shared<tessel::StateVector>();
    // The probability of every basis state, where the run computed them all.
    std::shared_ptr<const tessel::ProbabilityVector> probability_vector;
    // The states as Python complex numbers, made on the first read of
    // `states` and kept until they change.
    pybind11::object states_as_python;
    // The same for the two maps.
    PythonDict probabilities_as_python;
    PythonDict counts_as_python;

    // One outcome key drawn with probability proportional to its value, from
    // `seed` (a fresh random seed when absent). Throws std::runtime_error when
    // there is nothing to draw from.
    std::string get_random_reading(std::optional<uint64_t> seed = std::nullopt) const;
};

namespace tessel {
// Registers Result in the module.
void define_result(pybind11::module_& m);
}  // namespace tessel
