#pragma once

#include <pybind11/pybind11.h>

#include "result.h"

// The exact local state-vector simulator. Keeps nothing between calls.
class BasicSimulator {
public:
    Result execute(pybind11::capsule graph, pybind11::dict options);
};
