/*
 * Checks the way from a probability vector to outcome keys and on to shot counts.
 * make_probabilities sums the entries that share a key, drops totals of 1e-10 or less, and gives
 * the largest key what the whole vector misses of 1 if that exceeds 1e-10. outcome_keys predicts
 * how many keys can come out and how long they are, and make_counts shares a number of shots over
 * such a map. Doubles are compared exactly, so the order of additions is part of what is tested.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "simulator/results/probabilities.h"

namespace tessel {
namespace {

using Probabilities = std::map<std::string, double>;
using Counts = std::map<std::string, int>;

// Two of these miss 1 by about 3.8e-11, which is below 1e-10, so no residue is added.
constexpr double half = 0.4999999999809753;  // H on one qubit

TEST(MakeProbabilities, Examples) {
    struct Case {
        const char* what;
        std::vector<double> vector;
        // An empty set selects every qubit. Otherwise the key has one character per selected
        // qubit, in rising order: with {2, 0}, index 5 (101) gives "11" and index 1 (001) gives
        // "01".
        std::set<int> mqubits;
        Probabilities expected;
    };
    const std::vector<Case> cases = {
        {"H: residue below the threshold stays", {half, half}, {}, {{"0", half}, {"1", half}}},
        {"Bell pair, all qubits", {half, 0, 0, half}, {}, {{"00", half}, {"11", half}}},
        {"Bell pair, both named", {half, 0, 0, half}, {0, 1}, {{"00", half}, {"11", half}}},
        {"Bell pair, qubit 1 only", {half, 0, 0, half}, {1}, {{"0", half}, {"1", half}}},
        {"qubit 0 is the first character", {0, 0, 1, 0}, {}, {{"10", 1.0}}},
        {"selections sort by qubit", {0, 0.25, 0, 0, 0, 0.75, 0, 0}, {2, 0}, {{"01", 0.25}, {"11", 0.75}}},
        {"entries of exactly 1e-10 give no key", {1.0 - 1e-10, 1e-10}, {}, {{"0", 1.0 - 1e-10}}},
        {"residue to the largest key", {0.5, 0.5 - 2e-10}, {}, {{"0", 0.5}, {"1", 0.5 - 2e-10 + (1 - (0.5 + (0.5 - 2e-10)))}}},
        {"qubits outside the circuit: the empty key", {0.3, 0.2, 0.1, 0.1}, {5}, {{"", 0.7 + (1 - 0.7)}}},
        {"nothing above 1e-10: no keys", {1e-10, 0, 5e-11, 0}, {}, {}},
        {"no qubits", {1.0}, {}, {{"", 1.0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(make_probabilities(c.vector, c.mqubits), c.expected) << c.what;
}

TEST(MakeProbabilities, SumsUnselectedQubitsInIndexOrder) {
    // Three qubits, key on qubit 2: index order 0, 2, 4, 6 for key 0.
    const std::vector<double> v = {0.1, 0.05, 0.2, 0.15, 0.3, 0.05, 0.1, 0.05};
    const Probabilities p = make_probabilities(v, {2});
    // Floating-point addition is not associative, so the brackets repeat the left-to-right order
    // of the indices.
    EXPECT_EQ(p.at("0"), ((0.1 + 0.2) + 0.3) + 0.1);
    const double sum = ((((((0.1 + 0.05) + 0.2) + 0.15) + 0.3) + 0.05) + 0.1) + 0.05;
    const double one = ((0.05 + 0.15) + 0.05) + 0.05;
    // "1" is the largest key, so a residue would land here; the same threshold decides whether
    // there is one.
    EXPECT_EQ(p.at("1"), std::abs(1 - sum) > 1e-10 ? one + (1 - sum) : one);
}

TEST(MakeProbabilities, SmallEntriesKeepTheirMassWithTheirKey) {
    // Qubit 0 reads 1 with 8e-10, spread over eight entries of 1e-10 each;
    // the residue is only what the sum of every entry misses of 1.
    std::vector<double> v(16, 0.0);
    v[0] = 1 - 8e-10;
    // Qubit 0 is the top bit of the four-bit index, so indices 8 to 15 are those where it reads 1.
    for (size_t j = 8; j < 16; ++j) v[j] = 1e-10;
    double one = 0, sum = 0;
    // Added one by one, because 8 * 1e-10 may round differently.
    for (size_t j = 8; j < 16; ++j) one += 1e-10;
    for (double p : v) sum += p;
    const double residue = std::abs(1 - sum) > 1e-10 ? 1 - sum : 0.0;
    EXPECT_EQ(make_probabilities(v, {0}), (Probabilities{{"0", 1 - 8e-10}, {"1", one + residue}}));
    // A key whose total is 1e-10 or less is dropped, with every qubit
    // selected as with a selection; dropped mass is given to no key.
    EXPECT_EQ(make_probabilities(v, {}), (Probabilities{{"0000", 1 - 8e-10}}));
    // Key "1" totals 5e-11 + 5e-11, which is not above the threshold, and the vector sums to 1, so
    // no residue makes up for the loss.
    EXPECT_EQ(make_probabilities(std::vector<double>{1 - 1e-10, 0, 5e-11, 5e-11}, {0}),
              (Probabilities{{"0", 1 - 1e-10}}));
}

// The bound must never fall below the keys make_probabilities gives.
TEST(OutcomeKeys, BoundTheKeysOfMakeProbabilities) {
    struct Case {
        std::vector<double> vector;
        std::set<int> mqubits;
        // The expected count when the third argument is false, then when it is true, then the key
        // length. The first is 2 to the power of the width; the second depends on the values in
        // the vector.
        uint64_t patterns, entries, width;
        // True when the selection leaves a qubit out, so that several entries share a key. Small
        // entries must then be counted: 0.6e-10 twice makes 1.2e-10, enough for key 01.
        bool summed;
    };
    const std::vector<Case> cases = {
        {{half, 0, 0, half}, {}, 4, 2, 2, false},
        {{half, 0, 0, half}, {1}, 2, 2, 1, true},
        {{0.25, 0.25, 0.25, 0.25}, {0}, 2, 2, 1, true},
        {{1.0, 1e-10, 0, 0}, {0, 1}, 4, 1, 2, false},
        {{1 - 1.2e-10, 0, 0.6e-10, 0.6e-10, 0, 0, 0, 0}, {0, 1}, 4, 3, 2, true},  // key 01 from small entries
        {{1.0}, {}, 1, 1, 0, false},
    };
    for (const Case& c : cases) {
        const auto keys = make_probabilities(c.vector, c.mqubits).size();
        const OutcomeKeys patterns = outcome_keys(c.vector, c.mqubits, false);
        const OutcomeKeys entries = outcome_keys(c.vector, c.mqubits, true);
        EXPECT_EQ(patterns.count, c.patterns);
        EXPECT_EQ(entries.count, c.entries);
        // The count may be too high but not too low: the fifth case counts 3 entries for 2 keys.
        EXPECT_GE(entries.count, keys);
        EXPECT_EQ(entries.width, c.width);
        EXPECT_EQ(entries.summed, c.summed);
    }
}

TEST(MakeCounts, Examples) {
    struct Case {
        const char* what;
        Probabilities probabilities;
        int shots;
        Counts expected;
    };
    // Ten shots give each key 3.33, so 3 apiece, and the one left over goes to "a".
    const double third = 1.0 / 3;
    // Each key first gets the whole part of shots times probability. Leftover shots go to keys
    // whose fraction is at least one half, in key order: 5 shots at 0.9 and 0.1 are shares of 4.5
    // and 0.5, and the one left goes to "0". Any still left go round the keys: 0.001 twice with
    // 10000 shots gives 10 each, then 4990 more each.
    const std::vector<Case> cases = {
        {"511 each, both round up", {{"0", half}, {"1", half}}, 1024, {{"0", 512}, {"1", 512}}},
        {"round-robin from the first key", {{"a", third}, {"b", third}, {"c", third}}, 10, {{"a", 4}, {"b", 3}, {"c", 3}}},
        {"one round-up shot, in key order", {{"0", 0.5}, {"1", 0.5}}, 3, {{"0", 2}, {"1", 1}}},
        {"no shots", {{"0", 1.0}}, 0, {}},
        {"negative shots", {{"0", 1.0}}, -5, {}},
        {"no keys", {}, 100, {}},
        {"round-up inserts a key", {{"0", 0.7}, {"1", 0.3}}, 2, {{"0", 1}, {"1", 1}}},
        {"round-ups in key order", {{"0", 0.9}, {"1", 0.1}}, 5, {{"0", 5}}},
        {"full rounds at once", {{"0", 0.001}, {"1", 0.001}}, 10000, {{"0", 5000}, {"1", 5000}}},
        // Every share below one half: the likeliest outcomes get the shots.
        {"one shot over four", {{"00", 0.25}, {"01", 0.25}, {"10", 0.25}, {"11", 0.25}}, 1, {{"00", 1}}},
        {"by probability, ties by key", {{"a", 0.1}, {"b", 0.2}, {"c", 0.1}, {"d", 0.1}}, 2, {{"a", 1}, {"b", 1}}},
        {"around again", {{"a", 0.01}, {"b", 0.02}}, 5, {{"a", 2}, {"b", 3}}},
        {"only zero probabilities", {{"a", 0.0}, {"b", 0.0}}, 3, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(make_counts(c.probabilities, c.shots), c.expected) << c.what;
}

}  // namespace
}  // namespace tessel
