// The WebSocket client type: websocketpp over Boost.Asio, no TLS, with an
// error log that keeps the reason of a failed connection attempt.
#pragma once

#include "transport_error_log.h"

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include <string>

namespace tessel {

struct client_config : websocketpp::config::asio_client {
    typedef client_config type;
    typedef websocketpp::config::asio_client base;
    typedef transport_error_log elog_type;

    struct transport_config : base::transport_config {
        typedef type::elog_type elog_type;
    };
    typedef websocketpp::transport::asio::endpoint<transport_config> transport_type;
};

using websocket_client = websocketpp::client<client_config>;

class connection_metadata;

// What the connections report to their owner; called on the network thread.
// A connection whose close the owner requested reports only its close, and
// that only when its open was reported.
class connection_events {
public:
    virtual void connection_opened(const connection_metadata& connection) = 0;
    // `failure` is the address and the reason, e.g. "ws://127.0.0.1:55444: Connection refused".
    virtual void connection_failed(const connection_metadata& connection, const std::string& failure) = 0;
    virtual void connection_closed(const connection_metadata& connection, int close_code) = 0;
    virtual void message_received(const std::string& text) = 0;

protected:
    ~connection_events() = default;
};

}  // namespace tessel
