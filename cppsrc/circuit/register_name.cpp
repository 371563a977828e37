/*
 * Turns a register name such as q0_3 into a first id and a count. The name loses its first
 * character and is cut at underscores, and the first two pieces are read as numbers; later pieces
 * are ignored. Fewer than two pieces, or ids beyond int, throw std::runtime_error.
 */
#include "circuit/register_name.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace tessel {

namespace {

std::vector<std::string_view> split_pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    // Empty pieces are dropped, so 0__3 gives 0 and 3. The last piece ends at the text's size,
    // which moves start past it and ends the loop.
    while (start <= text.size()) {
        const size_t end = std::min(text.find('_', start), text.size());
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// The piece's leading decimal digits as a number, 0 when there are none.
int64_t leading_number(std::string_view piece, const std::string& name) {
    int64_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        // Tested after each digit, so the int64_t value cannot overflow however long the piece is.
        if (value > std::numeric_limits<int>::max()) {
            throw std::runtime_error("register name \"" + name + "\" holds an id beyond the int range");
        }
    }
    return value;
}

}  // namespace

RegisterName parse_register_name(const std::string& name) {
    const auto pieces = name.empty() ? std::vector<std::string_view>{}
                                     : split_pieces(std::string_view(name).substr(1));
    if (pieces.size() < 2) {
        throw std::runtime_error("register name \"" + name +
                                 "\" is not a letter, the first id, an underscore and the count (such as q0_3)");
    }
    RegisterName result;
    result.qubits = name[0] == 'q';
    const int64_t first = leading_number(pieces[0], name);
    const int64_t count = leading_number(pieces[1], name);
    // The last id is first + count - 1: q2147483647_1 passes, q2147483647_2 throws.
    if (count > 0 && first + count - 1 > std::numeric_limits<int>::max()) {
        throw std::runtime_error("register name \"" + name + "\" declares ids beyond the int range");
    }
    result.first = static_cast<int>(first);
    result.count = static_cast<int>(count);
    return result;
}

}  // namespace tessel
