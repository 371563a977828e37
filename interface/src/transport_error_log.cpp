/*
 * Picks the cause of a failed resolve or connect out of the info-level messages and holds it, one
 * per thread, until it is taken; a later failure replaces an untaken one.
 */
#include "transport_error_log.h"

namespace tessel {
namespace {

thread_local std::string last_reason;

// The endpoint writes "<operation> error: <category>:<value> (<message>)".
const char* const connect_operations[] = {"asio async_connect error: ", "asio async_resolve error: "};

}  // namespace

std::string transport_error_log::take_reason() {
    std::string reason;
    reason.swap(last_reason);
    return reason;
}

void transport_error_log::keep_reason(websocketpp::log::level channel, std::string const& message) {
    if (channel != websocketpp::log::elevel::info) return;
    for (const char* operation : connect_operations) {
        if (message.rfind(operation, 0) != 0) continue;
        const std::size_t open = message.find(" (");
        if (open != std::string::npos && message.back() == ')') {
            // Cuts at the first " (" and the last ")": "system:111 (Connection refused)" leaves
            // "Connection refused", and brackets inside the reason survive.
            last_reason = message.substr(open + 2, message.size() - open - 3);
        } else {
            last_reason = message.substr(std::char_traits<char>::length(operation));
        }
        return;
    }
}

}  // namespace tessel
