#include "basic_simulator/mpi_ranks.h"

#include <pybind11/pybind11.h>

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace tessel {

namespace {

// Whether an MPI launcher started this process: each sets its own variables.
bool launched_by_mpi() {
    for (const char* variable : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"}) {
        if (std::getenv(variable) != nullptr) return true;
    }
    return false;
}

// Whether the program started MPI itself, through mpi4py. (Needs the
// interpreter lock.)
bool started_by_mpi4py() {
    PyObject* modules = PySys_GetObject("modules");  // borrowed
    PyObject* mpi = modules != nullptr ? PyDict_GetItemString(modules, "mpi4py.MPI") : nullptr;
    if (mpi == nullptr) return false;
    try {
        return pybind11::reinterpret_borrow<pybind11::object>(mpi).attr("Is_initialized")().cast<bool>();
    } catch (const pybind11::error_already_set&) {
        return false;
    }
}

// libtessel_mpi from the module's own folder. Its MPI library goes into the
// global scope: MPI's plug-ins, loaded later, need its names.
Communicator* load_mpi_ranks() {
    Dl_info module{};
    if (dladdr(reinterpret_cast<void*>(&load_mpi_ranks), &module) == 0 || module.dli_fname == nullptr) {
        throw std::runtime_error("the module cannot find its own file to load libtessel_mpi beside it");
    }
    std::string path = module.dli_fname;
    path = path.substr(0, path.find_last_of('/') + 1) + "libtessel_mpi.so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) {
        throw std::runtime_error(std::string("a distributed run needs MPI, which cannot be loaded: ") + dlerror());
    }
    using Open = Communicator* (*)(char*, size_t);
    const auto open = reinterpret_cast<Open>(dlsym(library, "tessel_mpi_ranks"));
    if (open == nullptr) throw std::runtime_error(path + " has no tessel_mpi_ranks");
    char error[512] = "";
    Communicator* ranks = open(error, sizeof error);
    if (ranks == nullptr) throw std::runtime_error(std::string("MPI cannot start: ") + error);
    return ranks;
}

}  // namespace

Communicator& distributed_ranks() {
    static SingleRank alone;
    static Communicator* mpi = nullptr;
    if (mpi != nullptr) return *mpi;
    if (!launched_by_mpi() && !started_by_mpi4py()) return alone;
    mpi = load_mpi_ranks();
    return *mpi;
}

}  // namespace tessel
