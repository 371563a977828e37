#pragma once

// How work is shared among the OpenMP threads: items numbered 0 to total - 1
// are cut into one contiguous share per thread. Include it only from sources
// compiled with OpenMP, or everything runs on the calling thread.

#include <algorithm>
#include <cstdint>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace tessel {

// Calls work(begin, end) once per thread with its share; with fewer than
// `threshold` items, once on the calling thread with all of them.
template <class Work>
void for_each_share(uint64_t total, uint64_t threshold, const Work& work) {
    if (total < threshold) {
        work(uint64_t{0}, total);
        return;
    }
#pragma omp parallel
    {
#ifdef _OPENMP
        const uint64_t threads = static_cast<uint64_t>(omp_get_num_threads());
        const uint64_t thread = static_cast<uint64_t>(omp_get_thread_num());
#else
        const uint64_t threads = 1, thread = 0;
#endif
        const uint64_t share = total / threads, extra = total % threads;
        const uint64_t begin = thread * share + std::min(thread, extra);
        work(begin, begin + share + (thread < extra ? 1 : 0));
    }
}

}  // namespace tessel
