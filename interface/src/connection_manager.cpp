/*
 * Runs one WebSocket client endpoint on a network thread of its own and keeps a record for each
 * connection it creates, looked up by integer id. connect() makes the record and binds it to the
 * connection's handlers, after which the endpoint drives the record from the network thread.
 * Sending and closing start on the caller's thread: they find the record by id and hand its handle
 * to the endpoint. Records are not removed from the map when a connection ends, so an old id still
 * resolves.
 */
#include "connection_manager.h"

#include "console.h"
#include "timing.h"

#include <vector>

namespace tessel {

connection_manager::connection_manager(connection_events& events) : events_(events) {
    endpoint_.clear_access_channels(websocketpp::log::alevel::all);
    endpoint_.clear_error_channels(websocketpp::log::elevel::all);
    endpoint_.init_asio();
    // Without perpetual mode run() would return at once, as there is no connection yet, and the
    // network thread would end before the first connect().
    endpoint_.start_perpetual();
    // Started last, since the new thread enters the endpoint straight away and needs it
    // initialised.
    thread_ = std::thread(&connection_manager::run_event_loop, this);
}

connection_manager::~connection_manager() {
    // Lets run() return once the remaining connections are done; the join below would otherwise
    // never finish.
    endpoint_.stop_perpetual();
    std::vector<std::shared_ptr<connection_metadata>> open;
    {
        // The open records are copied out so that the lock is gone before the endpoint is called.
        // status() takes the record's mutex inside this one, so code holding a record's mutex must
        // not call into the manager.
        std::lock_guard<std::mutex> guard(mutex_);
        for (const auto& entry : connections_) {
            if (entry.second->status() == "Open") {
                open.push_back(entry.second);
            }
        }
    }
    for (const auto& record : open) {
        console::out("> Closing connection " + std::to_string(record->id()));
        websocketpp::lib::error_code error;
        endpoint_.close(record->handle(), websocketpp::close::status::going_away, "", error);
        if (error) {
            console::out("> Error closing connection " + std::to_string(record->id()) + ": " + error.message());
        }
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

void connection_manager::shut_down() {
    endpoint_.stop_perpetual();
    // Unlike the destructor, this sends no close frames: run() returns even with connections still
    // open.
    endpoint_.stop();
    // At exit from inside a callback the network thread is this one; it
    // returns to nothing once the exit completes.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

void connection_manager::run_event_loop() {
    // An exception that escapes a handler (a caller's callback, say) must not
    // end the thread that every later event needs.
    while (!console::report_errors("> Network thread error", [this] { endpoint_.run(); })) {
    }
}

int connection_manager::connect(const std::string& uri, const std::function<void(int)>& created) {
    websocketpp::lib::error_code error;
    websocket_client::connection_ptr connection = endpoint_.get_connection(uri, error);
    if (error) {
        console::out("> Connect initialization error: " + error.message());
        return -1;
    }
    std::shared_ptr<connection_metadata> record;
    {
        // Taking the id and storing the record under one lock keeps ids distinct when two threads
        // connect at once.
        std::lock_guard<std::mutex> guard(mutex_);
        record = std::make_shared<connection_metadata>(next_id_++, uri, connection->get_handle(), events_);
        connections_[record->id()] = record;
    }
    using websocketpp::lib::placeholders::_1;
    using websocketpp::lib::placeholders::_2;
    // Each bind holds a shared pointer, so the record outlives any handler call. The handlers must
    // be in place before endpoint_.connect(), as events can arrive from then on, even before this
    // method returns.
    connection->set_open_handler(websocketpp::lib::bind(&connection_metadata::on_open, record, &endpoint_, _1));
    connection->set_fail_handler(websocketpp::lib::bind(&connection_metadata::on_fail, record, &endpoint_, _1));
    connection->set_close_handler(websocketpp::lib::bind(&connection_metadata::on_close, record, &endpoint_, _1));
    connection->set_message_handler(websocketpp::lib::bind(&connection_metadata::on_message, record, _1, _2));
    // A server that never answers a close holds it this long at most.
    connection->set_close_handshake_timeout(timing::close_wait.count());
    created(record->id());
    endpoint_.connect(connection);
    return record->id();
}

std::shared_ptr<connection_metadata> connection_manager::find(int id) const {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = connections_.find(id);
    // The returned copy keeps the record alive after the lock is released.
    return found == connections_.end() ? nullptr : found->second;
}

int connection_manager::send(int id, const std::string& text) {
    const std::shared_ptr<connection_metadata> record = find(id);
    if (!record) {
        console::out("> No connection found with id " + std::to_string(id));
        return -1;
    }
    websocketpp::lib::error_code error;
    endpoint_.send(record->handle(), text, websocketpp::frame::opcode::text, error);
    if (error) {
        console::out("> Error sending message: " + error.message());
        return -2;
    }
    return 0;
}

void connection_manager::request_close(int id, websocketpp::close::status::value code, const std::string& reason) {
    const std::shared_ptr<connection_metadata> record = find(id);
    if (!record) {
        console::out("> No connection found with id " + std::to_string(id));
        return;
    }
    // A connection still connecting is closed as soon as it opens, and one
    // that failed or closed has nothing left to close.
    if (record->request_close() != "Open") {
        return;
    }
    websocketpp::lib::error_code error;
    endpoint_.close(record->handle(), code, reason, error);
    if (error) {
        console::out("> Error initiating close: " + error.message());
    }
}

}  // namespace tessel
