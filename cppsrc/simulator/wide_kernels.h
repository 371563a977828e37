#pragma once

// Runs of pairs for the ops that are bound by arithmetic rather than memory,
// built for several instruction sets and picked at load time for the running
// processor. Every lane gets the same operations in each build, so every
// processor gives the same bits. Included by gate_ops.h.

#include <cstdint>

namespace tessel::gate_ops {

// `count` pairs; x amplitudes side by side from x, y amplitudes from y.
void run_contiguous(const Hadamard& op, double* x, double* y, uint64_t count);
void run_contiguous(const HalfX& op, double* x, double* y, uint64_t count);
void run_contiguous(const HalfY& op, double* x, double* y, uint64_t count);
void run_contiguous(const Diagonal& op, double* x, double* y, uint64_t count);
void run_contiguous(const Matrix2& op, double* x, double* y, uint64_t count);
void run_contiguous(const PhaseUpper& op, double* x, double* y, uint64_t count);
void run_contiguous(const PhaseT& op, double* x, double* y, uint64_t count);
void run_contiguous(const PhaseTd& op, double* x, double* y, uint64_t count);

// `count` pairs laid out x, y, x, y, ... from xy.
void run_adjacent(const Hadamard& op, double* xy, uint64_t count);
void run_adjacent(const HalfX& op, double* xy, uint64_t count);
void run_adjacent(const HalfY& op, double* xy, uint64_t count);
void run_adjacent(const Diagonal& op, double* xy, uint64_t count);
void run_adjacent(const Matrix2& op, double* xy, uint64_t count);

}  // namespace tessel::gate_ops
