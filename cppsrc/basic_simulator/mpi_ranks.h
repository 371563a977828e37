#pragma once

// The ranks a distributed run spreads its state over.

#include "distributed/communicator.h"

namespace tessel {

// MPI's ranks where an MPI launcher (mpirun) started the process, or the
// program started MPI itself (mpi4py); one rank otherwise, without loading
// MPI at all. MPI is reached through libtessel_mpi beside the module, loaded
// on the first call. Throws std::runtime_error, saying why, when MPI is
// needed and cannot be loaded or started.
Communicator& distributed_ranks();

}  // namespace tessel
