#include "nmr.h"

#include <stdexcept>

#include "include/util/igraph_errors.h"

Result Nmr::execute(pybind11::capsule /*graph*/, pybind11::dict /*options*/) {
    tessel::install_igraph_error_handler();
    throw std::runtime_error("NMR.execute is not available yet");
}
