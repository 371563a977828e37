// The WebSocket client type: websocketpp over Boost.Asio, no TLS.
#pragma once

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

namespace tessel {

using websocket_client = websocketpp::client<websocketpp::config::asio_client>;

// What the connections report to their owner; called on the network thread.
class connection_events {
public:
    virtual void connection_opened() = 0;
    virtual void connection_failed() = 0;
    virtual void connection_closed(int close_code) = 0;
    virtual void message_received(const std::string& text) = 0;

protected:
    ~connection_events() = default;
};

}  // namespace tessel
