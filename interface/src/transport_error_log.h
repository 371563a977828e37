// The WebSocket layer's error log, silent as before, that keeps the system's
// reason when a connection attempt fails. websocketpp reports a refused or
// unresolvable address to the connection only as "Underlying Transport
// Error"; the reason itself ("Connection refused", "Host not found ...") goes
// only to this log, on the network thread, in the same call chain that then
// runs the connection's fail handler.
#pragma once

#include <websocketpp/concurrency/basic.hpp>
#include <websocketpp/logger/basic.hpp>
#include <websocketpp/logger/levels.hpp>

#include <string>

namespace tessel {

class transport_error_log
    : public websocketpp::log::basic<websocketpp::concurrency::basic, websocketpp::log::elevel> {
public:
    using base = websocketpp::log::basic<websocketpp::concurrency::basic, websocketpp::log::elevel>;
    using base::base;

    void write(websocketpp::log::level channel, std::string const& message) {
        keep_reason(channel, message);
        base::write(channel, message);
    }
    void write(websocketpp::log::level channel, char const* message) {
        keep_reason(channel, message);
        base::write(channel, message);
    }

    // The reason of the last failed resolve or TCP connect on this thread,
    // emptied by the call; empty when there was none since the last call.
    static std::string take_reason();

private:
    static void keep_reason(websocketpp::log::level channel, std::string const& message);
};

}  // namespace tessel
