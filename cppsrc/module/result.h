#pragma once

#include <complex>
#include <map>
#include <string>
#include <vector>

// What both backends return from execute. Kept in the global namespace:
// the Python signatures name it plainly as Result.
struct Result {
    std::map<std::string, double> probabilities;
    std::map<std::string, int> counts;
    std::vector<std::complex<double>> states;

    // One outcome key drawn with probability proportional to its value.
    // Throws std::runtime_error when there is nothing to draw from.
    std::string get_random_reading() const;
};
