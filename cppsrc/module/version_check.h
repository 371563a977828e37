#pragma once

#include <string_view>

namespace tessel {

// A module built for "3.11" runs in an interpreter whose version string
// begins with "3.11" followed by anything but a digit: "3.11.2" matches,
// "3.110.1" and "3.1.0" do not.
inline bool interpreter_version_matches(std::string_view compiled, std::string_view running) {
    if (running.substr(0, compiled.size()) != compiled) return false;
    if (running.size() == compiled.size()) return true;
    const char next = running[compiled.size()];
    return next < '0' || next > '9';
}

}  // namespace tessel
