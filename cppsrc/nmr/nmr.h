#pragma once

#include <pybind11/pybind11.h>

#include "binding/result.h"

// Runs a circuit on the NMR quantum computer through the task server.
class Nmr {
public:
    Result execute(pybind11::capsule graph, pybind11::dict options);
};
