// One connection attempt: its id, handle and status, and the handlers that the
// endpoint calls for it on the network thread.
#pragma once

#include "websocket_client.h"

#include <mutex>
#include <string>

namespace tessel {

class connection_metadata {
public:
    connection_metadata(int id, websocketpp::connection_hdl handle, connection_events& events);

    void on_open(websocket_client* endpoint, websocketpp::connection_hdl handle);
    void on_fail(websocket_client* endpoint, websocketpp::connection_hdl handle);
    void on_close(websocket_client* endpoint, websocketpp::connection_hdl handle);
    void on_message(websocketpp::connection_hdl handle, websocket_client::message_ptr message);

    int id() const { return id_; }
    websocketpp::connection_hdl handle() const { return handle_; }
    std::string status() const;

private:
    void set_status(const char* status);

    const int id_;
    const websocketpp::connection_hdl handle_;
    mutable std::mutex mutex_;  // guards status_ and error_reason_
    std::string status_ = "Connecting";
    std::string error_reason_;
    connection_events& events_;
};

}  // namespace tessel
