// One connection attempt: its id, address, handle and status, and the
// handlers that the endpoint calls for it on the network thread.
#pragma once

#include "websocket_client.h"

#include <mutex>
#include <string>

namespace tessel {

class connection_metadata {
public:
    connection_metadata(int id, std::string uri, websocketpp::connection_hdl handle, connection_events& events);

    void on_open(websocket_client* endpoint, websocketpp::connection_hdl handle);
    void on_fail(websocket_client* endpoint, websocketpp::connection_hdl handle);
    void on_close(websocket_client* endpoint, websocketpp::connection_hdl handle);
    void on_message(websocketpp::connection_hdl handle, websocket_client::message_ptr message);

    int id() const { return id_; }
    websocketpp::connection_hdl handle() const { return handle_; }
    std::string status() const;

    // Marks the connection as one that its owner closes: it never reconnects
    // and reports nothing but its close. Returns the status it had.
    std::string request_close();
    bool close_requested() const;

private:
    void set_status(const char* status);

    const int id_;
    const std::string uri_;
    const websocketpp::connection_hdl handle_;
    mutable std::mutex mutex_;  // guards status_, error_reason_, close_requested_ and announced_
    std::string status_ = "Connecting";
    std::string error_reason_;
    bool close_requested_ = false;
    bool announced_ = false;  // its open was reported to the owner
    connection_events& events_;
};

}  // namespace tessel
