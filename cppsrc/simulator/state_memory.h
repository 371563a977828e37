#pragma once

// Refuses a state vector the machine cannot hold before it is allocated:
// an allocation beyond physical memory would succeed on an overcommitting
// kernel and end the process later, when the pages are first written.

#include <cstdint>

namespace tessel {

// Bytes of a state vector of 2^qubit_count amplitudes; UINT64_MAX when that
// does not fit 64 bits.
uint64_t state_vector_bytes(uint64_t qubit_count);

// The machine's physical memory in bytes; 0 when unknown.
uint64_t physical_memory_bytes();

// Throws std::bad_alloc when the state vector is larger than physical memory.
void ensure_state_fits(uint64_t qubit_count);

}  // namespace tessel
