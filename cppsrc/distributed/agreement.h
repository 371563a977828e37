#pragma once

// Errors that reach every rank. The ranks of a run make the same collective
// calls in the same order; a rank that stops on an error while the others go
// on into a collective call would leave them waiting for ever. So each step
// that may fail on some ranks only (memory, a bad graph read on one machine)
// ends in agreement: every rank learns whether any failed, and if one did,
// every rank raises the failure of the lowest failing rank.

#include <exception>
#include <functional>
#include <new>
#include <utility>
#include <optional>
#include <string>

#include "distributed/communicator.h"

namespace tessel {

// Memory that a step needs and the ranks cannot give, with a text that says
// what to do about it (MemoryError with that text in Python).
class MemoryShortage : public std::bad_alloc {
public:
    explicit MemoryShortage(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// A failure as every rank can raise it again: its kind and its text.
struct Failure {
    enum Kind : int { runtime = 1, memory, index, value, type, other };
    int kind = runtime;
    std::string message;
    std::string python_type;  // for `other`: the name of a Python exception class
};

// The failure an exception stands for: the standard exceptions by their
// classes (what() as the text), anything else as `other`, described by
// `describe_other` when it knows it.
Failure failure_of(std::exception_ptr error,
                   const std::function<std::optional<Failure>(std::exception_ptr)>& describe_other = {});

// Throws the standard exception of a failure's kind; `other` as
// std::runtime_error.
[[noreturn]] void raise_failure(const Failure& failure);

// Runs `step`; then, on every rank, throws the failure of the lowest rank
// whose step threw, if any did, rebuilt by `raise`.
void run_in_agreement(Communicator& ranks, const std::function<void()>& step,
                      const std::function<std::optional<Failure>(std::exception_ptr)>& describe_other = {},
                      const std::function<void(const Failure&)>& raise = raise_failure);

}  // namespace tessel
