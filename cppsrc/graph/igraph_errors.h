#pragma once

// igraph reports failures through a process-wide handler whose default
// prints and aborts. The module installs one that records the message and
// lets the failing call return its code, which check_igraph turns into a
// C++ exception (and so into a Python one).

#include <igraph.h>

#include <new>
#include <stdexcept>
#include <string>

namespace tessel {

namespace detail {
inline thread_local std::string last_igraph_error;

inline void record_igraph_error(const char* reason, const char* /*file*/, int /*line*/,
                                igraph_error_t code) {
    // Errors pass outward through every enclosing igraph call, which reports
    // them again without a reason: keep the innermost, most specific text.
    if (reason != nullptr && *reason != '\0') {
        last_igraph_error = reason;
    } else if (last_igraph_error.empty()) {
        last_igraph_error = igraph_strerror(code);
    }
    // A handler that returns must release what the failing call had
    // registered for clean-up.
    IGRAPH_FINALLY_FREE();
}
}  // namespace detail

// The handler is one process-wide pointer that any other user of igraph may
// replace, so each entry point installs it again before it calls igraph.
inline void install_igraph_error_handler() {
    igraph_set_error_handler(&detail::record_igraph_error);
}

[[noreturn]] inline void throw_igraph_error(igraph_error_t code) {
    if (code == IGRAPH_ENOMEM) throw std::bad_alloc();
    std::string message = detail::last_igraph_error.empty() ? igraph_strerror(code)
                                                            : detail::last_igraph_error;
    detail::last_igraph_error.clear();
    throw std::runtime_error(message);
}

inline void check_igraph(igraph_error_t code) {
    if (code != IGRAPH_SUCCESS) throw_igraph_error(code);
}

}  // namespace tessel
