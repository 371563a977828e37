// Tees the process's standard output and standard error: everything written
// to file descriptors 1 and 2 still reaches the terminal, and tests can wait
// for and inspect what was written, with the time each piece arrived.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace client_test {

enum class stream { out, err };

using clock = std::chrono::steady_clock;

// Installed once per process by the test main, before the library is used.
void install_console_tap();
// Puts the original descriptors back and forwards what is left.
void finish_console_tap();

std::string console_text(stream which);
std::size_t console_count(stream which, const std::string& needle);
// Waits until `needle` has appeared `occurrences` times; false on time-out.
bool wait_for_console(stream which, const std::string& needle, std::chrono::milliseconds timeout,
                      std::size_t occurrences = 1);
// Waits until everything written to the stream so far has reached the tap
// (its reader lags behind on a busy machine), by writing a mark line of its
// own after it; true once the mark arrived.
bool settle_console(stream which);
// When the first occurrence of `needle` arrived.
std::optional<clock::time_point> console_time_of(stream which, const std::string& needle, std::size_t from = 0);

}  // namespace client_test
