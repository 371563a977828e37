#include "simulator/results/probabilities.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>

#include "simulator/results/binary_key.h"

namespace tessel {

namespace {

constexpr double zero_threshold = 1e-10;
constexpr double residue_threshold = 1e-10;

// floor(log2(size)): the qubit count of a vector of 2^n entries.
unsigned qubit_count_of(size_t size) {
    return size == 0 ? 0 : 63 - static_cast<unsigned>(__builtin_clzll(static_cast<unsigned long long>(size)));
}

bool above_zero(double p) { return std::fabs(p - 0) > zero_threshold; }

// Index bit positions of the selected qubits, first key character first.
std::vector<unsigned> selected_positions(unsigned n, const std::set<int>& mqubits) {
    std::vector<unsigned> positions;
    for (unsigned q = 0; q < n; ++q) {
        if (mqubits.empty() || mqubits.count(static_cast<int>(q))) positions.push_back(n - 1 - q);
    }
    return positions;
}

// Every index is a key of its own: the vector is complete and every qubit selected.
bool keys_are_indices(size_t size, unsigned n, unsigned width) { return width == n && size == (size_t{1} << n); }

// The probability of basis state j, from a probability vector, or from the
// amplitudes as re^2 + im^2: the very expression the vector is made with.
struct FromVector {
    const double* p;
    double operator()(size_t j) const { return p[j]; }
};
struct FromAmplitudes {
    const double* a;
    double operator()(size_t j) const { return a[2 * j] * a[2 * j] + a[2 * j + 1] * a[2 * j + 1]; }
};

// Whether p adds anything to a sum: a NaN, or a zero, does not.
bool contributes(double p) { return p < 0 || p > 0; }

// Calls take(j, p) for each index j whose probability p contributes to a
// sum, in index order. Indices go eight at a time through a test that needs
// no order, so that a state of few outcomes is scanned at the speed of
// memory.
template <class Source, class Take>
void for_each_nonzero(const Source& probability, size_t size, const Take& take) {
    constexpr size_t group = 8;
    const auto take_each = [&](size_t first, size_t last) {
        for (size_t j = first; j < last; ++j) {
            const double p = probability(j);
            if (contributes(p)) take(j, p);
        }
    };
    size_t first = 0;
    for (; first + group <= size; first += group) {
        // The largest magnitude of the group decides whether any is nonzero
        // (a NaN, never above it, is passed over by max).
        double largest = 0.0;
        for (size_t j = first; j < first + group; ++j) largest = std::max(largest, std::fabs(probability(j)));
        if (largest > 0.0) take_each(first, first + group);
    }
    take_each(first, size);
}

template <class Source>
OutcomeKeys keys_of(const Source& probability, size_t size, const std::set<int>& mqubits, bool count_entries) {
    const unsigned n = qubit_count_of(size);
    OutcomeKeys keys;
    keys.width = selected_positions(n, mqubits).size();
    keys.summed = !keys_are_indices(size, n, static_cast<unsigned>(keys.width));
    keys.count = keys.width >= 64 ? UINT64_MAX : uint64_t{1} << keys.width;
    if (count_entries) {
        // A key of its own per entry above the zero threshold; a summed key
        // may gather entries that are each below it.
        uint64_t entries = 0;
        const bool summed = keys.summed;
        for_each_nonzero(probability, size, [&entries, summed](size_t, double p) {
            if (summed || above_zero(p)) ++entries;
        });
        keys.count = std::min(keys.count, entries);
    }
    return keys;
}

}  // namespace

OutcomeKeys outcome_keys(const double* probability_vector, size_t size, const std::set<int>& mqubits,
                         bool count_entries) {
    return keys_of(FromVector{probability_vector}, size, mqubits, count_entries);
}

OutcomeKeys outcome_keys_of_state(const amplitude* state, size_t size, const std::set<int>& mqubits,
                                  bool count_entries) {
    return keys_of(FromAmplitudes{reinterpret_cast<const double*>(state)}, size, mqubits, count_entries);
}

KeyedSums::KeyedSums(unsigned qubit_count, const std::set<int>& mqubits, bool indices_as_keys)
    : qubit_count_(qubit_count),
      positions_(selected_positions(qubit_count, mqubits)),
      indices_as_keys_(indices_as_keys && positions_.size() == qubit_count) {
    if (!keys_are_indices()) totals_.assign(size_t{1} << positions_.size(), 0.0);
}

bool KeyedSums::keys_are_indices() const { return indices_as_keys_; }

template <class Source>
void KeyedSums::add(const Source& probability, uint64_t first, size_t count) {
    // Every entry counts towards the total that the residue is taken from,
    // whether or not it is kept, so that only rounding drift is corrected.
    if (keys_are_indices()) {
        // Every index is a key of its own, met in key order.
        for_each_nonzero(probability, count, [&](size_t j, double p) {
            if (above_zero(p)) keyed_.emplace_hint(keyed_.end(), binary_key(first + j, qubit_count_), p);
            sum_ += p;
        });
        return;
    }
    // Sum into a dense table over the selected bits; each entry receives its
    // terms in index order, as a map would. The zero threshold applies to a
    // key's total, so that many small entries keep their mass with their key.
    for_each_nonzero(probability, count, [&](size_t j, double p) {
        const uint64_t i = first + j;
        uint64_t pattern = 0;
        for (unsigned position : positions_) pattern = (pattern << 1) | ((i >> position) & 1);
        totals_[pattern] += p;
        sum_ += p;
    });
}

void KeyedSums::add_vector(const double* probability_vector, uint64_t first, size_t count) {
    add(FromVector{probability_vector}, first, count);
}

void KeyedSums::add_state(const amplitude* state, uint64_t first, size_t count) {
    add(FromAmplitudes{reinterpret_cast<const double*>(state)}, first, count);
}

std::vector<double> KeyedSums::carried() const {
    std::vector<double> sums{sum_};
    sums.insert(sums.end(), totals_.begin(), totals_.end());
    return sums;
}

void KeyedSums::continue_from(const std::vector<double>& sums) {
    sum_ = sums.at(0);
    for (size_t k = 0; k < totals_.size(); ++k) totals_[k] = sums.at(1 + k);
}

std::map<std::string, double> KeyedSums::keys() && {
    std::map<std::string, double> probabilities = std::move(keyed_);
    for (size_t pattern = 0; pattern < totals_.size(); ++pattern) {
        if (above_zero(totals_[pattern])) {
            probabilities.emplace_hint(probabilities.end(), binary_key(pattern, positions_.size()), totals_[pattern]);
        }
    }
    if (!probabilities.empty() && std::fabs(1 - sum_) > residue_threshold) {
        std::prev(probabilities.end())->second += 1 - sum_;
    }
    return probabilities;
}

std::map<std::string, double> make_probabilities(const double* probability_vector, size_t size,
                                                 const std::set<int>& mqubits) {
    // A vector of any other length than 2^n keys every entry by its pattern.
    const unsigned n = qubit_count_of(size);
    KeyedSums sums(n, mqubits, size == (size_t{1} << n));
    sums.add_vector(probability_vector, 0, size);
    return std::move(sums).keys();
}

std::map<std::string, double> make_probabilities_of_state(const amplitude* state, size_t size,
                                                          const std::set<int>& mqubits) {
    const unsigned n = qubit_count_of(size);
    KeyedSums sums(n, mqubits, size == (size_t{1} << n));
    sums.add_state(state, 0, size);
    return std::move(sums).keys();
}

std::map<std::string, int> make_counts(const std::map<std::string, double>& probabilities, int shots) {
    std::map<std::string, int> counts;
    std::vector<const std::string*> round_ups;
    int64_t total = 0;
    for (const auto& [key, p] : probabilities) {
        const double c = static_cast<double>(shots) * p;
        if (!std::isfinite(c)) continue;
        // Truncated toward zero; a share beyond INT_MAX cannot be given.
        const int64_t truncated = c >= 1 ? static_cast<int64_t>(std::min(c, static_cast<double>(INT_MAX))) : 0;
        if (truncated > 0) {
            counts[key] = static_cast<int>(truncated);
            total += truncated;
        }
        if (c < std::round(c)) round_ups.push_back(&key);
    }

    int64_t left = static_cast<int64_t>(shots) - total;
    for (const std::string* key : round_ups) {
        if (left <= 0) break;
        ++counts[*key];
        --left;
    }
    if (left <= 0) return counts;

    // Round-robin over the keys with shots, in key order; full rounds at once.
    std::vector<std::pair<const std::string*, int*>> order;
    for (auto& [key, count] : counts) order.emplace_back(&key, &count);
    if (order.empty()) {
        // Every share was below one half: serve the likeliest outcomes first.
        std::vector<std::pair<const std::string*, double>> ranked;
        for (const auto& [key, p] : probabilities) {
            if (p > 0) ranked.emplace_back(&key, p);
        }
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        for (const auto& [key, p] : ranked) order.emplace_back(key, nullptr);
        if (order.empty()) return counts;
    }
    const int64_t keys = static_cast<int64_t>(order.size());
    const int64_t rounds = left / keys;
    const int64_t rest = left % keys;
    for (int64_t k = 0; k < keys; ++k) {
        const int64_t extra = rounds + (k < rest ? 1 : 0);
        if (extra == 0) continue;
        int*& count = order[static_cast<size_t>(k)].second;
        if (count == nullptr) count = &counts[*order[static_cast<size_t>(k)].first];
        *count += static_cast<int>(extra);
    }
    return counts;
}

}  // namespace tessel
