#include "simulator/state/state_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace tessel {

namespace {

constexpr uint64_t amplitude_bytes = 16;  // two doubles
constexpr uint64_t probability_bytes = 8;
// A state vector keeps room to start its amplitudes past a page boundary.
constexpr uint64_t state_alignment_room = 4096;
// OpenMP's and the group tasks' threads, their stacks and the small
// allocations of a run: under 1 MiB measured (bench_run_memory.py).
constexpr uint64_t runtime_room = uint64_t{2} << 20;
// Reading /proc/meminfo costs about 10 us, as much as a whole small run:
// runs this small are admitted without it, as Python's own allocations are.
constexpr uint64_t unchecked_bytes = uint64_t{16} << 20;
// A node of std::map<std::string, double> (or int) in libstdc++: the tree
// links (32 bytes), the string (32) and the value (8), in a 16-byte malloc
// chunk with its 8-byte header.
constexpr uint64_t map_node_bytes = 80;
// std::string holds up to 15 characters in place.
constexpr uint64_t inline_text = 15;

uint64_t add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

uint64_t multiply(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// `bytes` per entry of a vector of 2^qubits entries.
uint64_t vector_bytes(uint64_t qubits, uint64_t bytes) {
    return qubits >= 60 ? UINT64_MAX : multiply(uint64_t{1} << qubits, bytes);
}

// The heap block of a key longer than the in-place text: its characters and
// NUL, in a malloc chunk (16-byte steps with the header, at least 32).
uint64_t key_text_bytes(uint64_t width) {
    if (width <= inline_text) return 0;
    return std::max<uint64_t>(32, (width + 1 + 8 + 15) / 16 * 16);
}

// A vector filled by push_back without reserve has a power-of-two capacity.
uint64_t grown_capacity(uint64_t elements) {
    uint64_t capacity = 1;
    while (capacity < elements) capacity = multiply(capacity, 2);
    return elements == 0 ? 0 : capacity;
}

}  // namespace

uint64_t SimulationPeak::total() const {
    return add(add(add(states, probability_vectors), add(joined_probabilities, joined_states)), runtime);
}

SimulationPeak simulation_peak(const std::vector<uint64_t>& group_qubits, bool probability_vectors) {
    SimulationPeak peak;
    peak.runtime = runtime_room;
    uint64_t all_qubits = 0;
    for (uint64_t qubits : group_qubits) {
        peak.states = add(peak.states, add(state_vector_bytes(qubits), state_alignment_room));
        if (probability_vectors) {
            peak.probability_vectors = add(peak.probability_vectors, vector_bytes(qubits, probability_bytes));
        }
        all_qubits = add(all_qubits, qubits);
    }
    if (group_qubits.size() > 1) {
        // The groups' outputs stay held while the products grow group by
        // group; the last state product is made beside the one before it.
        const uint64_t before_last = all_qubits - group_qubits.back();
        peak.joined_probabilities = vector_bytes(all_qubits, probability_bytes);
        peak.joined_states = add(vector_bytes(all_qubits, amplitude_bytes), vector_bytes(before_last, amplitude_bytes));
    }
    return peak;
}

uint64_t simulation_output_bytes(const std::vector<uint64_t>& group_qubits) {
    uint64_t all_qubits = 0;
    for (uint64_t qubits : group_qubits) all_qubits = add(all_qubits, qubits);
    const uint64_t room = group_qubits.size() == 1 ? state_alignment_room : 0;  // a product is a plain vector
    return add(add(vector_bytes(all_qubits, probability_bytes), vector_bytes(all_qubits, amplitude_bytes)), room);
}

uint64_t OutcomePeak::total() const {
    // The selection table is freed before the counting starts.
    return add(probability_map, std::max(selection_table, add(counts_map, counting_lists)));
}

OutcomePeak outcome_peak(uint64_t keys, uint64_t key_width, bool summed, uint64_t shots) {
    OutcomePeak peak;
    const uint64_t node = add(map_node_bytes, key_text_bytes(key_width));
    peak.probability_map = multiply(keys, node);
    if (summed) peak.selection_table = vector_bytes(key_width, probability_bytes + 1);  // a sum and a flag
    peak.counts_map = multiply(std::min(keys, shots), node);
    // The counting holds two lists of at most one entry per key, grown to
    // power-of-two capacities: the keys that round up (8 bytes an entry) or,
    // the larger, the keys ranked by probability (16 bytes); and beside it
    // the round-robin order (16 bytes), caught while it moves to a buffer
    // twice as large.
    const uint64_t capacity = grown_capacity(keys);
    peak.counting_lists = add(multiply(capacity, 16), multiply(capacity + capacity / 2, 16));
    return peak;
}

uint64_t state_vector_bytes(uint64_t qubit_count) { return vector_bytes(qubit_count, amplitude_bytes); }

uint64_t physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

namespace {

// The number after `label` on a line of the file at `path`, read with
// `format` (which holds the label); false when the file or line is missing.
bool read_labelled_number(const char* path, const char* label, const char* format, uint64_t& value) {
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) return false;
    char line[256];
    unsigned long long number = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file) != nullptr) {
        found = std::strncmp(line, label, std::strlen(label)) == 0 && std::sscanf(line, format, &number) == 1;
    }
    std::fclose(file);
    if (found) value = number;
    return found;
}

// The one number a cgroup file holds; false for "max" (no limit) or a
// missing file.
bool read_number(const std::string& path, uint64_t& value) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return false;
    unsigned long long number = 0;
    const bool read = std::fscanf(file, "%llu", &number) == 1;
    std::fclose(file);
    if (read) value = number;
    return read;
}

bool is_directory(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// The memory MemAvailable counts, the physical memory where it cannot be
// read; UINT64_MAX when neither is known.
uint64_t system_memory_left() {
    uint64_t kilobytes = 0;
    if (read_labelled_number("/proc/meminfo", "MemAvailable:", "MemAvailable: %llu kB", kilobytes)) {
        return multiply(kilobytes, 1024);
    }
    const uint64_t physical = physical_memory_bytes();
    return physical == 0 ? UINT64_MAX : physical;
}

// The memory left under the limit of the cgroup at `dir` of one hierarchy,
// and of every cgroup above it up to `top`. Its page cache that the kernel
// can drop (inactive file pages) counts as left, as MemAvailable counts it.
uint64_t hierarchy_memory_left(std::string dir, const std::string& top, const char* limit_file,
                               const char* usage_file, const char* inactive_label, const char* inactive_format) {
    uint64_t least = UINT64_MAX;
    for (;;) {
        uint64_t limit = 0, usage = 0, inactive = 0;
        if (read_number(dir + "/" + limit_file, limit) && read_number(dir + "/" + usage_file, usage)) {
            read_labelled_number((dir + "/memory.stat").c_str(), inactive_label, inactive_format, inactive);
            const uint64_t used = usage - std::min(usage, inactive);
            least = std::min(least, limit > used ? limit - used : 0);
        }
        if (dir.size() <= top.size()) return least;
        dir.erase(dir.rfind('/'));
    }
}

}  // namespace

uint64_t address_space_left() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    uint64_t kilobytes = 0;
    read_labelled_number("/proc/self/status", "VmSize:", "VmSize: %llu kB", kilobytes);
    const uint64_t mapped = multiply(kilobytes, 1024);
    const auto allowed = static_cast<uint64_t>(limit.rlim_cur);
    return allowed > mapped ? allowed - mapped : 0;
}

uint64_t cgroup_memory_left(const char* cgroup_file, const char* cgroup_root) {
    FILE* file = std::fopen(cgroup_file, "r");
    if (file == nullptr) return UINT64_MAX;
    const std::string root = cgroup_root;
    uint64_t least = UINT64_MAX;
    char line[4096];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        // "id:controllers:path"; v2's line has id 0 and no controllers.
        std::string entry(line);
        if (!entry.empty() && entry.back() == '\n') entry.pop_back();
        const size_t first = entry.find(':');
        const size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = entry.substr(first + 1, second - first - 1);
        std::string path = entry.substr(second + 1);
        if (path == "/") path.clear();
        std::string top;
        bool v2 = false;
        if (controllers.empty()) {
            top = is_directory(root + "/unified") ? root + "/unified" : root;
            v2 = true;
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            top = root + "/" + controllers;
        } else {
            continue;
        }
        if (!is_directory(top)) continue;
        // Inside a cgroup namespace the path is relative to a root that the
        // mount does not show: the mount's top is then the process's cgroup.
        const std::string dir = is_directory(top + path) ? top + path : top;
        least = std::min(least, v2 ? hierarchy_memory_left(dir, top, "memory.max", "memory.current", "inactive_file ",
                                                           "inactive_file %llu")
                                   : hierarchy_memory_left(dir, top, "memory.limit_in_bytes", "memory.usage_in_bytes",
                                                           "total_inactive_file ", "total_inactive_file %llu"));
    }
    std::fclose(file);
    return least;
}

namespace {

// The least of what the machine, the address-space limit and the cgroups
// leave; UINT64_MAX when none of them is known.
uint64_t memory_left() {
    return std::min({system_memory_left(), address_space_left(), cgroup_memory_left()});
}

}  // namespace

uint64_t available_memory_bytes() {
    const uint64_t left = memory_left();
    return left == UINT64_MAX ? 0 : left;
}

bool fits_in_memory(uint64_t bytes) {
    if (bytes <= unchecked_bytes) return true;
    if (bytes == UINT64_MAX) return false;
    return bytes <= memory_left();
}

void ensure_memory_for(uint64_t bytes) {
    if (!fits_in_memory(bytes)) throw std::bad_alloc();
}

void ensure_state_fits(uint64_t qubit_count) { ensure_memory_for(simulation_peak({qubit_count}, false).total()); }

}  // namespace tessel
