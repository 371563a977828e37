#pragma once

// Random draws of outcomes: reproducible from a seed, fresh without one.

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>

namespace tessel {

class RandomSource {
public:
    // A 64-bit Mersenne twister from `seed`, or from the machine's random
    // device when there is none.
    explicit RandomSource(std::optional<uint64_t> seed);

    // A number drawn uniformly from [0, limit).
    double uniform(double limit);
    std::mt19937_64& engine() { return engine_; }

private:
    std::mt19937_64 engine_;
};

// `shots` outcomes drawn independently from the probabilities: a multinomial
// draw, made key by key in key order as binomial draws from the shots left
// (each key's share of the probability that is left), so that a seed gives
// the same counts on every run of the same build. Keys that draw no shot are
// left out. The probabilities must be finite and not negative.
std::map<std::string, int> sample_counts(const std::map<std::string, double>& probabilities, int shots,
                                         std::optional<uint64_t> seed);

}  // namespace tessel
