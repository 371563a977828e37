// The client's console lines: each is written in one piece and flushed, so
// lines from the network, timer and caller threads do not interleave.
#pragma once

#include <exception>
#include <string>

namespace tessel::console {

void out(const std::string& line);          // standard output, with a line end
void err(const std::string& line);          // standard error, with a line end
void out_partial(const std::string& text);  // standard output, no line end

// Runs `call`, writing an exception that escapes it to standard error as
// "<prefix>: <what>" instead of letting it unwind further. True when nothing
// was thrown.
template <typename Call>
bool report_errors(const char* prefix, const Call& call) {
    try {
        call();
        return true;
    } catch (const std::exception& error) {
        err(std::string(prefix) + ": " + error.what());
    } catch (...) {
        err(prefix);
    }
    return false;
}

}  // namespace tessel::console
