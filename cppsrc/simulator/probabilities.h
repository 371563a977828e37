#pragma once

// Outcome probabilities and shot counts from a probability vector.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "simulator/amplitude.h"

namespace tessel {

// Keys are texts of '0' and '1', one character per selected qubit in
// ascending qubit order (qubit q is bit n-1-q of the vector's index); an
// empty `mqubits` selects every qubit and selections outside 0..n-1 are
// ignored. Entries of 1e-10 or less are dropped; unselected qubits are summed
// out in index order, and a total that misses 1 by more than 1e-10 is
// corrected on the last key. A vector without an entry above 1e-10 gives no
// keys.
std::map<std::string, double> make_probabilities(const double* probability_vector, size_t size,
                                                 const std::set<int>& mqubits);
inline std::map<std::string, double> make_probabilities(const std::vector<double>& probability_vector,
                                                        const std::set<int>& mqubits) {
    return make_probabilities(probability_vector.data(), probability_vector.size(), mqubits);
}

// The same straight from a state's amplitudes, each probability re^2 + im^2
// as a probability vector holds it, so that no vector is made.
std::map<std::string, double> make_probabilities_of_state(const amplitude* state, size_t size,
                                                          const std::set<int>& mqubits);

// The most keys make_probabilities gives for this vector and selection, and
// their width. Without `count_entries` the count is every pattern of the
// selected qubits; with it, one pass over the vector bounds it by the
// entries above 1e-10 too (exact when every qubit is selected). `summed`
// when the keys are sums over a table of the selected qubits' patterns.
struct OutcomeKeys {
    uint64_t count = 0;
    uint64_t width = 0;
    bool summed = false;
};
OutcomeKeys outcome_keys(const double* probability_vector, size_t size, const std::set<int>& mqubits,
                         bool count_entries);
inline OutcomeKeys outcome_keys(const std::vector<double>& probability_vector, const std::set<int>& mqubits,
                                bool count_entries) {
    return outcome_keys(probability_vector.data(), probability_vector.size(), mqubits, count_entries);
}
OutcomeKeys outcome_keys_of_state(const amplitude* state, size_t size, const std::set<int>& mqubits,
                                  bool count_entries);

// Apportions `shots` without sampling: truncated shares first, then one more
// shot to each key whose share rounds up (in key order), then round-robin
// over the keys that have shots. When no key has shots by then, the rest go
// round-robin in descending probability (ties in key order). No shots, or no
// positive probability, gives empty counts.
std::map<std::string, int> make_counts(const std::map<std::string, double>& probabilities, int shots);

}  // namespace tessel
