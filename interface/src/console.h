// The client's console lines: each is written in one piece and flushed, so
// lines from the network, timer and caller threads do not interleave.
#pragma once

#include <string>

namespace tessel::console {

void out(const std::string& line);          // standard output, with a line end
void err(const std::string& line);          // standard error, with a line end
void out_partial(const std::string& text);  // standard output, no line end

}  // namespace tessel::console
