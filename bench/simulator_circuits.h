#pragma once

// Circuits the benchmarks run, made as the module makes them: units placed
// into steps.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "model/gate_unit.h"
#include "model/timelines.h"

namespace tessel::bench {

class CircuitMaker {
public:
    explicit CircuitMaker(unsigned qubits) : lines_(qubits) {}
    CircuitMaker& one(const std::string& name, unsigned q, double angle = no_angle) {
        return add(angle == no_angle ? make_one_qubit_unit(name, q) : make_one_qubit_unit(name, q, angle));
    }
    CircuitMaker& cnot(unsigned control, unsigned target) { return add(make_two_qubit_unit("CNOT", control, target)); }
    Circuit finish() const { return lines_.assemble(depth_, 0); }
    size_t gates() const { return gates_; }

private:
    CircuitMaker& add(GateUnit unit) {
        depth_ = std::max(depth_, lines_.place_gate(std::move(unit), Condition{}));
        ++gates_;
        return *this;
    }
    Timelines lines_;
    uint64_t depth_ = 0;
    size_t gates_ = 0;
};

inline Circuit empty_circuit(unsigned qubits) { return CircuitMaker(qubits).finish(); }

inline Circuit hadamard_layer(unsigned qubits) {
    CircuitMaker maker(qubits);
    for (unsigned q = 0; q < qubits; ++q) maker.one("H", q);
    return maker.finish();
}

// 20 layers of H, T or Rx on every qubit, each followed by a brick of CNOTs
// on neighbouring qubits (710 gates at 24 qubits).
inline CircuitMaker random_layers(unsigned qubits) {
    std::mt19937_64 rng(qubits);
    CircuitMaker maker(qubits);
    for (unsigned layer = 0; layer < 20; ++layer) {
        for (unsigned q = 0; q < qubits; ++q) {
            switch (rng() % 3) {
                case 0: maker.one("H", q); break;
                case 1: maker.one("T", q); break;
                default: maker.one("Rx", q, static_cast<double>(rng() % 3600) / 10.0);
            }
        }
        for (unsigned q = layer % 2; q + 1 < qubits; q += 2) maker.cnot(q, q + 1);
    }
    return maker;
}

// The quantum Fourier transform from H, P and CNOT only, each controlled
// phase as P, CNOT, P, CNOT, P.
inline CircuitMaker fourier_transform(unsigned qubits) {
    CircuitMaker maker(qubits);
    for (unsigned j = 0; j < qubits; ++j) {
        maker.one("H", j);
        for (unsigned k = j + 1; k < qubits; ++k) {
            const double degrees = 180.0 / static_cast<double>(uint64_t{1} << (k - j));
            maker.one("P", k, degrees / 2).cnot(k, j).one("P", j, -degrees / 2).cnot(k, j).one("P", j, degrees / 2);
        }
    }
    return maker;
}

}  // namespace tessel::bench
