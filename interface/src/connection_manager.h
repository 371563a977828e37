// The WebSocket endpoint, its network thread and every connection it made.
#pragma once

#include "connection_metadata.h"
#include "websocket_client.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tessel {

class connection_manager {
public:
    explicit connection_manager(connection_events& events);
    ~connection_manager();

    connection_manager(const connection_manager&) = delete;
    connection_manager& operator=(const connection_manager&) = delete;

    // Creates and starts a connection; the id of the new connection, or -1.
    // `created` receives the id before the connection starts, so that its
    // events never find the owner still holding an older id.
    int connect(const std::string& uri, const std::function<void(int)>& created);
    // 0 sent, -1 no connection with that id, -2 the endpoint refused the send.
    int send(int id, const std::string& text);
    // Closes the connection for good: it never reconnects, and a connection
    // still connecting closes as soon as it opens, without reporting it.
    void request_close(int id, websocketpp::close::status::value code, const std::string& reason);
    // Stops the event loop and joins the network thread (at process exit).
    void shut_down();

private:
    std::shared_ptr<connection_metadata> find(int id) const;
    void run_event_loop();

    websocket_client endpoint_;
    std::thread thread_;
    mutable std::mutex mutex_;  // guards connections_ and next_id_; never held while the endpoint is called
    std::map<int, std::shared_ptr<connection_metadata>> connections_;
    int next_id_ = 0;
    connection_events& events_;
};

}  // namespace tessel
