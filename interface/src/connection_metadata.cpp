#include "connection_metadata.h"

#include "console.h"

#include <exception>

namespace tessel {

connection_metadata::connection_metadata(int id, websocketpp::connection_hdl handle, connection_events& events)
    : id_(id), handle_(std::move(handle)), events_(events) {}

std::string connection_metadata::status() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return status_;
}

void connection_metadata::set_status(const char* status) {
    std::lock_guard<std::mutex> guard(mutex_);
    status_ = status;
}

void connection_metadata::on_open(websocket_client* endpoint, websocketpp::connection_hdl handle) {
    set_status("Open");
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
    events_.connection_opened();
}

void connection_metadata::on_fail(websocket_client* endpoint, websocketpp::connection_hdl handle) {
    std::string reason;
    {
        websocketpp::lib::error_code lookup_error;
        websocket_client::connection_ptr connection = endpoint->get_con_from_hdl(handle, lookup_error);
        reason = connection ? connection->get_ec().message() : lookup_error.message();
    }
    {
        std::lock_guard<std::mutex> guard(mutex_);
        status_ = "Failed";
        error_reason_ = reason;
    }
    console::out("> On Fail Error Message:" + reason);
    events_.connection_failed();
}

void connection_metadata::on_close(websocket_client* endpoint, websocketpp::connection_hdl handle) {
    set_status("Closed");
    websocketpp::lib::error_code lookup_error;
    websocket_client::connection_ptr connection = endpoint->get_con_from_hdl(handle, lookup_error);
    // Without a close frame from the server the endpoint reports 1006.
    const int code = connection ? connection->get_remote_close_code() : websocketpp::close::status::abnormal_close;
    events_.connection_closed(code);
}

void connection_metadata::on_message(websocketpp::connection_hdl, websocket_client::message_ptr message) {
    if (message->get_opcode() == websocketpp::frame::opcode::text) {
        events_.message_received(message->get_payload());
    }
}

}  // namespace tessel
