/*
 * Writes text to the standard streams, adding the line end before the insertion so that a line
 * goes out whole.
 */
#include "console.h"

#include <iostream>

namespace tessel::console {

void out(const std::string& line) {
    std::cout << (line + '\n') << std::flush;
}

void err(const std::string& line) {
    std::cerr << (line + '\n') << std::flush;
}

void out_partial(const std::string& text) {
    std::cout << text << std::flush;
}

}  // namespace tessel::console
