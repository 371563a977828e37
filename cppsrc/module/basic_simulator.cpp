#include "basic_simulator.h"

#include <stdexcept>

#include "include/util/igraph_errors.h"

Result BasicSimulator::execute(pybind11::capsule /*graph*/, pybind11::dict /*options*/) {
    tessel::install_igraph_error_handler();
    throw std::runtime_error("BasicSimulator.execute is not available yet");
}
