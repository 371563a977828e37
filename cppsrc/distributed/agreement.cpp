/*
 * Turns exceptions into plain Failure values and back, so that one rank's error can be thrown on
 * all ranks. run_in_agreement catches what the step throws, finds the lowest failing rank by a
 * collective maximum, and broadcasts that rank's kind and texts before raising them. These
 * collective calls must come in the same order on every rank.
 */
#include "distributed/agreement.h"

#include <cstdint>
#include <new>
#include <stdexcept>

namespace tessel {

Failure failure_of(std::exception_ptr error,
                   const std::function<std::optional<Failure>(std::exception_ptr)>& describe_other) {
    try {
        std::rethrow_exception(error);
    } catch (const MemoryShortage& e) {
        // MemoryShortage derives from std::bad_alloc, so its handler must come first or its text
        // would be lost.
        return Failure{Failure::memory, e.what(), {}};
    } catch (const std::bad_alloc&) {
        // The empty message makes raise_failure throw a plain std::bad_alloc again.
        return Failure{Failure::memory, {}, {}};
    } catch (const std::out_of_range& e) {
        return Failure{Failure::index, e.what(), {}};
    } catch (const std::invalid_argument& e) {
        return Failure{Failure::value, e.what(), {}};
    } catch (const std::exception& e) {
        if (describe_other) {
            if (auto described = describe_other(error)) return *described;
        }
        return Failure{Failure::runtime, e.what(), {}};
    } catch (...) {
        if (describe_other) {
            if (auto described = describe_other(error)) return *described;
        }
        return Failure{Failure::runtime, "unknown error", {}};
    }
}

void raise_failure(const Failure& failure) {
    switch (failure.kind) {
        case Failure::memory:
            if (failure.message.empty()) throw std::bad_alloc();
            throw MemoryShortage(failure.message);
        case Failure::index: throw std::out_of_range(failure.message);
        case Failure::value: throw std::invalid_argument(failure.message);
        default: throw std::runtime_error(failure.message);
    }
}

void run_in_agreement(Communicator& ranks, const std::function<void()>& step,
                      const std::function<std::optional<Failure>(std::exception_ptr)>& describe_other,
                      const std::function<void(const Failure&)>& raise) {
    std::optional<Failure> mine;
    try {
        step();
    } catch (...) {
        // The exception is held back, so that a failing rank still joins the collective call
        // below.
        mine = failure_of(std::current_exception(), describe_other);
    }
    if (ranks.size() == 1) {
        if (mine) raise(*mine);
        return;
    }
    // The lowest failing rank r counts as size - r, so that the largest
    // count names it; 0 where no rank failed.
    const auto size = static_cast<uint64_t>(ranks.size());
    // With 4 ranks of which 1 and 3 fail, those two give 3 and 1; the largest is 3, so root is 4 -
    // 3 = 1.
    const uint64_t lowest = ranks.largest(mine ? size - static_cast<uint64_t>(ranks.rank()) : 0);
    if (lowest == 0) return;
    const int root = static_cast<int>(size - lowest);
    // A rank whose step succeeded starts from a blank Failure, which the broadcasts overwrite with
    // the root's.
    Failure failure = mine.value_or(Failure{});
    int kind = failure.kind;
    ranks.broadcast(root, &kind, sizeof kind);
    failure.kind = kind;
    failure.message = broadcast_text(ranks, root, failure.message);
    failure.python_type = broadcast_text(ranks, root, failure.python_type);
    raise(failure);
    throw std::logic_error("a failure was not raised");
}

}  // namespace tessel
