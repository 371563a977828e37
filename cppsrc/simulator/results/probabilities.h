#pragma once

// Outcome probabilities and shot counts from a probability vector.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "simulator/state/amplitude.h"

namespace tessel {

// Keys are texts of '0' and '1', one character per selected qubit in
// ascending qubit order (qubit q is bit n-1-q of the vector's index); an
// empty `mqubits` selects every qubit and selections outside 0..n-1 are
// ignored. Unselected qubits are summed out in index order, and a key whose
// total is 1e-10 or less is dropped (with every qubit selected, an entry of
// 1e-10 or less). When the sum of every entry misses 1 by more than 1e-10,
// the difference is added to the last key.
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
// entries that can make a key too (exact when every qubit is selected). `summed`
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

// The keyed probabilities summed piece by piece, in index order: one whole
// vector, or the shares of a state that several ranks hold, each rank adding
// its share after the ranks before it, continuing from what they carried.
class KeyedSums {
public:
    // Keys over the selected qubits of `qubit_count` qubits, as
    // make_probabilities selects them; with every qubit selected, each index
    // is a key of its own unless `indices_as_keys` is false (a vector whose
    // length is no power of two).
    KeyedSums(unsigned qubit_count, const std::set<int>& mqubits, bool indices_as_keys = true);

    // The probabilities of basis states first to first + count - 1, from a
    // probability vector or from amplitudes.
    void add_vector(const double* probability_vector, uint64_t first, size_t count);
    void add_state(const amplitude* state, uint64_t first, size_t count);

    // Whether every index is a key of its own (every qubit selected): such
    // keys are kept as they come, and a rank holds only its own.
    bool keys_are_indices() const;
    std::map<std::string, double>& index_keys() { return keyed_; }

    // The running sums (over every key, and per key of a selection) that the
    // next piece continues from.
    std::vector<double> carried() const;
    void continue_from(const std::vector<double>& sums);

    // The keys, the last one corrected by what the total misses of 1.
    std::map<std::string, double> keys() &&;

private:
    template <class Source>
    void add(const Source& probability, uint64_t first, size_t count);

    unsigned qubit_count_;
    std::vector<unsigned> positions_;  // index bits of the selected qubits, first key character first
    bool indices_as_keys_;
    std::map<std::string, double> keyed_;
    std::vector<double> totals_;
    double sum_ = 0.0;
};

// Apportions `shots` without sampling: truncated shares first, then one more
// shot to each key whose share rounds up (in key order), then round-robin
// over the keys that have shots. When no key has shots by then, the rest go
// round-robin in descending probability (ties in key order). No shots, or no
// positive probability, gives empty counts.
std::map<std::string, int> make_counts(const std::map<std::string, double>& probabilities, int shots);

}  // namespace tessel
