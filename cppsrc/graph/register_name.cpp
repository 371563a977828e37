/*
 * Turns a register name into its kind, first id and count. The text after the first character is
 * cut into views at underscores, and the first two pieces are read as bounded decimal numbers. The
 * range of the declared ids is checked in 64 bits before anything is narrowed to int.
 */
#include "graph/register_name.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace tessel {

namespace {

std::vector<std::string_view> split_pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        // Clamping to the text's size makes the last piece end there; start then moves past the
        // size and ends the loop. "0__3" yields "0" and "3".
        const size_t end = std::min(text.find('_', start), text.size());
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// The piece as a decimal number; nullopt unless it is decimal digits only.
std::optional<int64_t> decimal_number(std::string_view piece, const std::string& name) {
    int64_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Checking after each digit keeps value within int before the next multiplication, so the
        // 64-bit arithmetic cannot overflow however long the piece is.
        if (value > std::numeric_limits<int>::max()) {
            throw std::runtime_error("register name \"" + name + "\" holds an id beyond the int range");
        }
    }
    return value;
}

}  // namespace

RegisterName parse_register_name(const std::string& name) {
    // substr(1) throws std::out_of_range on an empty name, so that case becomes an empty list and
    // gets the malformed error below.
    const auto pieces = name.empty() ? std::vector<std::string_view>{}
                                     : split_pieces(std::string_view(name).substr(1));
    const auto malformed = [&name] {
        return std::runtime_error("register name \"" + name +
                                  "\" is not a letter, the first id, an underscore and the count (such as q0_3)");
    };
    if (pieces.size() < 2) throw malformed();
    // "q-1_2" must not pass for q1_2 or q0_2: both numbers are digits only.
    const auto first_id = decimal_number(pieces[0], name);
    const auto count_of_ids = decimal_number(pieces[1], name);
    if (!first_id || !count_of_ids) throw malformed();
    RegisterName result;
    result.qubits = name[0] == 'q';
    const int64_t first = *first_id;
    const int64_t count = *count_of_ids;
    // The last id must fit, not first + count: q2147483647_1 passes and q2147483647_2 throws. A
    // count of 0 declares no ids and passes.
    if (count > 0 && first + count - 1 > std::numeric_limits<int>::max()) {
        throw std::runtime_error("register name \"" + name + "\" declares ids beyond the int range");
    }
    result.first = static_cast<int>(first);
    result.count = static_cast<int>(count);
    return result;
}

}  // namespace tessel
