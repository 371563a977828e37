/*
 * Tracks one connection's state and turns the endpoint's handler calls into calls on
 * connection_events. The status starts as Connecting and becomes Open or Failed, then Closed after
 * an open; the handlers write it and other threads read it under the record's mutex. Two flags
 * decide what the owner hears: a close requested before the open silences the open, the failure
 * and the close, while one requested after an announced open still has its close reported. The
 * handlers release the mutex before they call the owner, so a callback may use the record again.
 */
#include "connection_metadata.h"

#include "console.h"

#include <exception>

namespace tessel {

connection_metadata::connection_metadata(int id, std::string uri, websocketpp::connection_hdl handle,
                                         connection_events& events)
    : id_(id), uri_(std::move(uri)), handle_(std::move(handle)), events_(events) {}

std::string connection_metadata::status() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return status_;
}

void connection_metadata::set_status(const char* status) {
    std::lock_guard<std::mutex> guard(mutex_);
    status_ = status;
}

std::string connection_metadata::request_close() {
    std::lock_guard<std::mutex> guard(mutex_);
    // Setting the flag and reading the status under one lock leaves exactly one side to close. If
    // on_open ran first, this returns "Open" and the caller closes; if this ran first, on_open
    // sees the flag and closes.
    close_requested_ = true;
    return status_;
}

bool connection_metadata::close_requested() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return close_requested_;
}

void connection_metadata::on_open(websocket_client* endpoint, websocketpp::connection_hdl handle) {
    bool announce = false;
    {
        // Together with request_close: a close requested before this point
        // finds the connection still connecting and leaves it to end here.
        std::lock_guard<std::mutex> guard(mutex_);
        status_ = "Open";
        announce = !close_requested_;
        // Kept for on_close, which must not report the end of a connection whose open the owner
        // never heard of.
        announced_ = announce;
    }
    if (!announce) {
        websocketpp::lib::error_code ignored;
        // The overload with an error code does not throw; a failure here means that the connection
        // is already going away.
        endpoint->close(handle, websocketpp::close::status::normal, "Nothing error!", ignored);
        return;
    }
    try {
        websocket_client::connection_ptr connection = endpoint->get_con_from_hdl(handle);
        boost::system::error_code error;
        const auto local = connection->get_raw_socket().local_endpoint(error);
        if (error) {
            console::err("Error getting local endpoint: " + error.message());
            return;
        }
        console::out("> Current Clinet Using port: " + std::to_string(local.port()));
    } catch (const std::exception& error) {
        console::err(std::string("Error in on_open: ") + error.what());
    }
    events_.connection_opened(*this);
}

void connection_metadata::on_fail(websocket_client* endpoint, websocketpp::connection_hdl handle) {
    // The system's reason, when the resolve or the TCP connect failed; taken
    // in every case, so that it never stays behind for a later failure.
    std::string system_reason = transport_error_log::take_reason();
    std::string reason;
    {
        websocketpp::lib::error_code lookup_error;
        // Looked up with an error code, so a handle that no longer resolves gives a null pointer
        // instead of an exception, and the lookup's own message becomes the reason.
        websocket_client::connection_ptr connection = endpoint->get_con_from_hdl(handle, lookup_error);
        reason = connection ? connection->get_ec().message() : lookup_error.message();
    }
    bool requested = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        status_ = "Failed";
        error_reason_ = reason;
        requested = close_requested_;
    }
    if (requested) {
        return;  // an attempt its owner gave up on
    }
    console::out("> On Fail Error Message:" + reason);
    // The owner gets "<uri>: <reason>", where the system's reason, if there is one, replaces the
    // endpoint's more general one.
    events_.connection_failed(*this, uri_ + ": " + (system_reason.empty() ? reason : system_reason));
}

void connection_metadata::on_close(websocket_client* endpoint, websocketpp::connection_hdl handle) {
    bool silent = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        status_ = "Closed";
        // With close_requested_ true and announced_ false the close is silent; with both true, or
        // with no request, it is reported.
        silent = close_requested_ && !announced_;
    }
    if (silent) {
        return;
    }
    websocketpp::lib::error_code lookup_error;
    websocket_client::connection_ptr connection = endpoint->get_con_from_hdl(handle, lookup_error);
    // Without a close frame from the server the endpoint reports 1006.
    const int code = connection ? connection->get_remote_close_code() : websocketpp::close::status::abnormal_close;
    events_.connection_closed(*this, code);
}

void connection_metadata::on_message(websocketpp::connection_hdl, websocket_client::message_ptr message) {
    // Frames with another opcode, such as binary ones, are dropped without a report.
    if (message->get_opcode() == websocketpp::frame::opcode::text) {
        events_.message_received(message->get_payload());
    }
}

}  // namespace tessel
