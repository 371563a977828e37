#pragma once

// How work is shared among the OpenMP threads: items numbered 0 to total - 1
// are cut into one contiguous share per thread. Include it only from sources
// compiled with OpenMP, or everything runs on the calling thread.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace tessel {

// The most threads a share can go to: thread numbers are below it.
inline unsigned share_thread_limit() {
#ifdef _OPENMP
    return static_cast<unsigned>(omp_get_max_threads());
#else
    return 1;
#endif
}

// Starts the threads that shares go to, if they are not running yet, and
// has each of them, and the calling thread, make the thread-local storage
// that a throw needs. Call it before a large allocation: once memory runs
// short, a thread that cannot be started, or that cannot get that storage
// when it throws, ends the process instead of raising std::bad_alloc.
inline void prepare_share_threads() {
    (void)std::uncaught_exceptions();  // the exception globals of this thread
#pragma omp parallel
    { (void)std::uncaught_exceptions(); }
}

// Calls work(begin, end, thread) once per thread with its share; with fewer
// than `threshold` items, once on the calling thread (as thread 0) with all
// of them.
template <class Work>
void for_each_thread_share(uint64_t total, uint64_t threshold, const Work& work) {
    if (total < threshold) {
        work(uint64_t{0}, total, 0u);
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
        work(begin, begin + share + (thread < extra ? 1 : 0), static_cast<unsigned>(thread));
    }
}

// Calls work(item, thread) once for each item from 0 to total - 1, the
// threads taking the next item as each finishes one: for items whose costs
// differ (chunks where a control rules out some of the gates), so that no
// thread idles while another still has a long share.
template <class Work>
void for_each_item_in_turn(uint64_t total, const Work& work) {
    std::atomic<uint64_t> next{0};
#pragma omp parallel
    {
#ifdef _OPENMP
        const auto thread = static_cast<unsigned>(omp_get_thread_num());
#else
        const unsigned thread = 0;
#endif
        for (uint64_t item = next++; item < total; item = next++) work(item, thread);
    }
}

// The same for work that does not care which thread runs it.
template <class Work>
void for_each_share(uint64_t total, uint64_t threshold, const Work& work) {
    for_each_thread_share(total, threshold, [&work](uint64_t begin, uint64_t end, unsigned) { work(begin, end); });
}

// Runs first() and second() at the same time on two threads when `worth_it`
// (one after the other otherwise, or where there is one thread). They go to
// two of the threads that shares go to rather than to a team of two: with a
// single share thread (OMP_NUM_THREADS=1), such a team would start a second
// one after the state is allocated. An exception of either is rethrown here,
// the first's before the second's.
template <class First, class Second>
void run_side_by_side(bool worth_it, const First& first, const Second& second) {
    if (!worth_it) {
        first();
        second();
        return;
    }
    std::exception_ptr failed[2];
#pragma omp parallel sections
    {
#pragma omp section
        {
            try {
                first();
            } catch (...) {
                failed[0] = std::current_exception();
            }
        }
#pragma omp section
        {
            try {
                second();
            } catch (...) {
                failed[1] = std::current_exception();
            }
        }
    }
    for (const auto& failure : failed) {
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace tessel
