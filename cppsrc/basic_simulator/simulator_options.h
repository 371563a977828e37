/*
 * Copies a Python dictionary into a struct of plain C++ values, which later steps can read without
 * the interpreter lock. Each value passes through the converters of options.h, so the first bad
 * one raises and no half-filled struct gets out. After the probabilities are known, the same
 * struct decides how they become counts.
 */
#pragma once

// The options of BasicSimulator.execute, read and checked before anything
// runs.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "basic_simulator/basic_simulator.h"
#include "binding/options.h"
#include "simulator/results/probabilities.h"
#include "simulator/results/sampling.h"

namespace tessel {

struct SimulatorOptions {
    bool parallel = false;
    BasicSimulator::Printing printing;
    int shots = 1024;
    std::set<int> mqubits;  // empty: every qubit
    bool sample = false;
    // Unset differs from 0, which is a seed like any other; a distributed run fills an unset one
    // with a value shared by the ranks.
    std::optional<uint64_t> seed;
    // The state split over ranks, and what such a run takes besides.
    bool distributed = false;
    bool gather_state = false;
    uint64_t exchange_bytes = uint64_t{64} << 20;
};

inline SimulatorOptions read_simulator_options(const pybind11::dict& options) {
    SimulatorOptions o;
    o.parallel = option_or<bool>(options, "parallel", false);
    o.printing.circuit = option_or<bool>(options, "print_circuit", false);
    o.shots = int_option_or(options, "shots", 1024, 0, std::numeric_limits<int>::max());
    // Only the types are checked here, since the circuit's qubit count is not known yet.
    o.mqubits = option_or<std::set<int>>(options, "mqubits", {});
    o.sample = option_or<bool>(options, "sample", false);
    if (options.contains("seed")) o.seed = convert_option<uint64_t>(options["seed"], "seed");
    o.printing.plan = option_or<bool>(options, "print_plan", false);
    o.distributed = option_or<bool>(options, "distributed", false);
    o.gather_state = option_or<bool>(options, "gather_state", false);
    // Given in units of 2^20 bytes: 64 becomes 67108864. Widened before the shift, because the
    // upper limit gives 2^40, beyond a 32-bit int.
    o.exchange_bytes = static_cast<uint64_t>(int_option_or(options, "exchange_buffer", 64, 1, 1 << 20)) << 20;
    if (o.distributed && o.parallel) {
        throw pybind11::value_error(
            "options \"parallel\" and \"distributed\" cannot be used together: a distributed run spreads one "
            "circuit over the ranks");
    }
    return o;
}

// The counts of a run: apportioned, or drawn at random when "sample" asks.
inline std::map<std::string, int> counts_of(const std::map<std::string, double>& probabilities,
                                            const SimulatorOptions& o) {
    // The seed matters only for the random draw.
    return o.sample ? sample_counts(probabilities, o.shots, o.seed) : make_counts(probabilities, o.shots);
}

}  // namespace tessel
