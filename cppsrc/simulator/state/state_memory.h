#pragma once

// What a simulator run holds at its peak, part by part, and the guard that
// refuses a run before it allocates what the machine cannot give it: an
// allocation beyond the memory available would succeed on an overcommitting
// kernel and end the process later, when its pages are first written.
//
// A run peaks in one of two stages, which the guard checks one by one, each
// before its allocations:
//   1. the simulation: every circuit's state and probability vector, and,
//      when several groups ran as tasks, the tensor products that join them;
//   2. the outcome tables, built while the joined vectors are still held:
//      the probabilities map and the counts. Their size is known only once
//      the probability vector is: it is checked after the simulation.
// Every part is an upper bound of what the code that allocates it holds.

#include <cstdint>
#include <vector>

namespace tessel {

// Stage 1 of a run of circuits over `group_qubits` qubits each: one entry
// for a sequential run, one per task in a run of groups, in group order.
struct SimulationPeak {
    uint64_t states = 0;                // each circuit's state vector, with its alignment room
    uint64_t probability_vectors = 0;   // each circuit's, made while its state is held
    uint64_t joined_probabilities = 0;  // several groups: the product of their probability vectors
    uint64_t joined_states = 0;         // several groups: the product of their states, and the
                                        // partial product it is made from
    uint64_t runtime = 0;               // the threads the run starts, their stacks and its small
                                        // allocations, held through stage 2 as well
    uint64_t total() const;             // UINT64_MAX when it does not fit 64 bits
};
// Without `probability_vectors` a single circuit makes none (its keys are
// summed straight from its state).
SimulationPeak simulation_peak(const std::vector<uint64_t>& group_qubits, bool probability_vectors = true);

// What the simulation hands on to stage 2 and holds through it: the
// (joined) probability vector and final state over all the groups' qubits.
uint64_t simulation_output_bytes(const std::vector<uint64_t>& group_qubits);

// Stage 2, for `keys` outcome keys of `key_width` characters; `summed` when
// the selected qubits are fewer than the vector's (a table over them sums
// the entries), and `shots` to share out.
struct OutcomePeak {
    uint64_t probability_map = 0;  // one node per key, with the key's text
    uint64_t selection_table = 0;  // the sums over the selected qubits, freed before counting
    uint64_t counts_map = 0;       // one node per key that gets shots
    uint64_t counting_lists = 0;   // the lists of keys that the counting walks
    uint64_t total() const;
};
OutcomePeak outcome_peak(uint64_t keys, uint64_t key_width, bool summed, uint64_t shots);

// Bytes of a state vector of 2^qubit_count amplitudes; UINT64_MAX when that
// does not fit 64 bits.
uint64_t state_vector_bytes(uint64_t qubit_count);

// The machine's physical memory in bytes; 0 when unknown.
uint64_t physical_memory_bytes();

// The memory available to a new allocation now: the least of MemAvailable
// of /proc/meminfo (the physical memory where that cannot be read), the
// address space left under RLIMIT_AS and the memory left under a cgroup's
// limit; 0 when none is known.
uint64_t available_memory_bytes();

// The address space left under the soft RLIMIT_AS: the limit less what the
// process maps already (VmSize of /proc/self/status); UINT64_MAX without a
// limit.
uint64_t address_space_left();

// The memory left under the memory limits of the cgroup that
// `cgroup_file` (the format of /proc/self/cgroup) names, and of every cgroup
// above it, in the hierarchies mounted under `cgroup_root`: the least limit
// less usage, for cgroup v2 (memory.max, memory.current) or v1
// (memory.limit_in_bytes, memory.usage_in_bytes); UINT64_MAX without a limit.
uint64_t cgroup_memory_left(const char* cgroup_file = "/proc/self/cgroup", const char* cgroup_root = "/sys/fs/cgroup");

// Whether `bytes` fit the memory available now (a machine whose memory is
// unknown refuses only UINT64_MAX). Up to 16 MiB fit without a look.
bool fits_in_memory(uint64_t bytes);

// Throws std::bad_alloc unless `bytes` fit the memory available now.
void ensure_memory_for(uint64_t bytes);

// The guard of one circuit's state alone.
void ensure_state_fits(uint64_t qubit_count);

}  // namespace tessel
