/*
 * Turns outcome probabilities into random shot counts in two passes over the map: a backward one
 * totals the probability still to come, and a forward one splits the remaining shots key by key.
 */
#include "simulator/results/sampling.h"

#include <algorithm>
#include <vector>

namespace tessel {

// A seed of 0 counts as given; without a seed, one device draw fills the high 32 bits and another
// the low.
RandomSource::RandomSource(std::optional<uint64_t> seed)
    : engine_(seed ? *seed : static_cast<uint64_t>(std::random_device{}()) << 32 ^ std::random_device{}()) {}

double RandomSource::uniform(double limit) { return std::uniform_real_distribution<double>(0.0, limit)(engine_); }

std::map<std::string, int> sample_counts(const std::map<std::string, double>& probabilities, int shots,
                                         std::optional<uint64_t> seed) {
    std::map<std::string, int> counts;
    if (shots <= 0) return counts;
    // What is left of the probability after each key, summed from the end,
    // so that the last key with any probability takes every shot left.
    std::vector<double> left_after(probabilities.size() + 1, 0.0);
    size_t k = probabilities.size();
    for (auto it = probabilities.rbegin(); it != probabilities.rend(); ++it, --k) {
        left_after[k - 1] = left_after[k] + std::max(it->second, 0.0);
    }
    RandomSource random(seed);
    int shots_left = shots;
    k = 0;
    for (const auto& [key, p] : probabilities) {
        if (shots_left == 0) break;
        const double share = std::max(p, 0.0);
        // For 0.5, 0.25, 0.25 the chances are 0.5, 0.25/0.5 = 0.5 and 0.25/0.25 = 1.
        const double left = share + left_after[k + 1];
        // Advances before the skip below, keeping k in step with the key.
        ++k;
        if (!(share > 0.0) || !(left > 0.0)) continue;
        const double chance = std::min(1.0, share / left);
        const int drawn = chance >= 1.0 ? shots_left : std::binomial_distribution<int>(shots_left, chance)(random.engine());
        // Keys arrive in ascending order, so the end hint is always right.
        if (drawn > 0) counts.emplace_hint(counts.end(), key, drawn);
        shots_left -= drawn;
    }
    return counts;
}

}  // namespace tessel
