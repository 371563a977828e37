#pragma once

// The yardstick of the benchmarks: one plain read-modify-write pass over a
// state's amplitudes, each thread over its own share, either as one stream or
// as two (the two halves of the share side by side, a line of each in turn).
// Some memory systems serve a core's two streams much faster than one: on a
// Xeon with AVX-512 one stream took 1.45 times as long. So a benchmark times
// both, and the faster stands for the machine's bandwidth limit. Built for
// the widest vectors the processor has, like the kernels: the baseline build
// issues four times the instructions, and when the core runs slow it takes
// longer than the memory needs.

#include <algorithm>
#include <chrono>
#include <cstddef>

#include <omp.h>

namespace tessel::bench {

__attribute__((target_clones("avx512f", "avx2", "default"))) inline void plain_pass(double* a, size_t doubles,
                                                                                     bool two_streams) {
    static volatile double scale_source = 1.0;
    const double scale = scale_source;
    if (!two_streams) {
#pragma omp parallel for schedule(static)
        for (size_t j = 0; j < doubles; ++j) a[j] = a[j] * scale;
        return;
    }
    constexpr size_t line = 8;  // doubles
#pragma omp parallel
    {
        const size_t threads = static_cast<size_t>(omp_get_num_threads());
        const size_t thread = static_cast<size_t>(omp_get_thread_num());
        const size_t begin = doubles / threads * thread / (2 * line) * (2 * line);
        const size_t end = thread + 1 == threads ? doubles : doubles / threads * (thread + 1) / (2 * line) * (2 * line);
        const size_t half = (end - begin) / (2 * line) * line;
        double* x = a + begin;
        double* y = x + half;
        for (size_t j = 0; j < half; j += line) {
            for (size_t k = 0; k < line; ++k) x[j + k] = x[j + k] * scale;
            for (size_t k = 0; k < line; ++k) y[j + k] = y[j + k] * scale;
        }
        for (size_t j = begin + 2 * half; j < end; ++j) a[j] = a[j] * scale;
    }
}

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The fastest of `tries` passes of each shape over `a`, in seconds; `a` is
// filled with distinct values first.
inline double fastest_plain_pass(double* a, size_t doubles, int tries) {
    for (size_t j = 0; j < doubles; ++j) a[j] = 1.0 / static_cast<double>(j + 1);
    double best = 1e300;
    for (int r = 0; r < tries; ++r) {
        for (bool two : {false, true}) {
            const auto start = Clock::now();
            plain_pass(a, doubles, two);
            best = std::min(best, seconds_since(start));
        }
    }
    return best;
}

}  // namespace tessel::bench
