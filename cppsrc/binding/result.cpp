#include "binding/result.h"

#include <cmath>
#include <stdexcept>

#include "simulator/results/sampling.h"

std::string Result::get_random_reading(std::optional<uint64_t> seed) const {
    if (probabilities.empty()) {
        throw std::runtime_error("get_random_reading: the result holds no probabilities");
    }
    double total = 0.0;
    for (const auto& [key, p] : probabilities) {
        if (!(p >= 0.0) || std::isinf(p)) {
            throw std::runtime_error("get_random_reading: the probability of key '" + key +
                                     "' is not a finite non-negative number");
        }
        total += p;
    }
    if (!(total > 0.0) || std::isinf(total)) {
        throw std::runtime_error("get_random_reading: the probabilities do not sum to a positive number");
    }

    tessel::RandomSource random(seed);
    const double u = random.uniform(total);

    // One draw over the cumulative sum. Rounding can leave u at or above the
    // last partial sum; the last key with a positive value takes that case.
    double cumulative = 0.0;
    const std::string* last_positive = nullptr;
    for (const auto& [key, p] : probabilities) {
        if (p <= 0.0) continue;
        cumulative += p;
        last_positive = &key;
        if (u < cumulative) return key;
    }
    return *last_positive;
}
