#include "tessel_interface_p.h"

#include "console.h"

#include <websocketpp/error.hpp>
#include <websocketpp/processors/base.hpp>
#include <websocketpp/transport/asio/base.hpp>
#include <websocketpp/transport/asio/security/base.hpp>
#include <websocketpp/transport/base/connection.hpp>

#include <boost/asio/error.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>

namespace {

// Created when the library is loaded; serialises the creation of the instance.
std::mutex instance_mutex;
TesselInterface_p* the_instance = nullptr;

// What debug mode prints in place of the login password.
constexpr const char* masked_password = "********";

long long seconds_since_epoch() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// The error categories that the network thread may use. Each is a function's
// static object, destroyed at exit in the reverse order of its creation:
// created before the exit handler is registered, it outlives the handler
// that stops the thread.
void create_error_categories() {
    websocketpp::error::get_category();
    websocketpp::transport::error::get_category();
    websocketpp::transport::asio::error::get_category();
    websocketpp::transport::asio::socket::get_socket_category();
    websocketpp::processor::error::get_processor_category();
    boost::asio::error::get_netdb_category();
    boost::asio::error::get_addrinfo_category();
    boost::asio::error::get_misc_category();
}

void shut_down_at_exit() {
    the_instance->shut_down();
}

}  // namespace

TesselInterface_p& TesselInterface_p::instance() {
    std::lock_guard<std::mutex> guard(instance_mutex);
    if (the_instance == nullptr) {
        // Deliberately never deleted (a callback may still run while the
        // process exits); only its threads are stopped at exit.
        create_error_categories();
        the_instance = new TesselInterface_p();
        std::atexit(shut_down_at_exit);
    }
    return *the_instance;
}

void TesselInterface_p::shut_down() {
    stop_reconnect_cycle();
    heartbeat_timer.stop();
    endpoint.shut_down();
}

long long TesselInterface_p::next_id(std::atomic<long long>& last) {
    long long previous = last.load();
    long long id = 0;
    do {
        id = std::max(seconds_since_epoch(), previous + 1);
    } while (!last.compare_exchange_weak(previous, id));
    return id;
}

TesselInterface_p::TesselInterface_p()
    : endpoint(*this),
      heartbeat_timer(tessel::timing::heartbeat_interval, [this] { send_heartbeat(); }),
      reconnect_timer(tessel::timing::reconnect_tick, [this] { reconnect_tick(); }),
      handlers(handler_table()) {}

int TesselInterface_p::send(const std::string& text) {
    return send(text, text);
}

int TesselInterface_p::send(const std::string& text, const std::string& shown) {
    if (debug.load()) {
        tessel::console::out("Message send:" + shown);
    }
    return endpoint.send(connection_id.load(), text);
}

std::string TesselInterface_p::stored_session_id() {
    std::lock_guard<std::mutex> guard(lock);
    return session_id;
}

int TesselInterface_p::connect_to_server(const char* host_name, unsigned short port_number) {
    std::string target;
    {
        std::lock_guard<std::mutex> guard(lock);
        host = host_name != nullptr ? host_name : "";
        port = port_number;
        uri = server_uri();
        target = uri;
    }
    return open_connection(target, "> Created connection with id ");
}

std::string TesselInterface_p::server_uri() const { return "ws://" + host + ":" + std::to_string(port); }

void TesselInterface_p::disconnect_from_server() {
    // The caller ends the session: no heartbeat, no reconnect, whatever the
    // server answers to the close.
    stop_reconnect_cycle();
    heartbeat_timer.stop();
    endpoint.request_close(connection_id.load(), websocketpp::close::status::normal, "Nothing error!");
    // A failure reported meanwhile may have started a cycle for the
    // connection just marked; it ends here, before its first attempt.
    stop_reconnect_cycle();
}

int TesselInterface_p::request_login(const char* account_name, const char* password) {
    std::string session;
    {
        std::lock_guard<std::mutex> guard(lock);
        account = account_name != nullptr ? account_name : "";
        session = session_id;
        login_carried_session = !session.empty();
    }
    const std::string text = tessel::protocol::login_request(account_name, password, session);
    if (!debug.load() || password == nullptr) {
        return send(text);
    }
    return send(text, tessel::protocol::login_request(account_name, masked_password, session));
}

int TesselInterface_p::request_logout(const char* account_name) {
    // Raised before the request leaves: the answer can be dispatched on the
    // network thread before send returns, and must find it raised.
    {
        std::lock_guard<std::mutex> guard(lock);
        logout_requested = true;
    }
    const int sent = send(tessel::protocol::logout_request(stored_session_id(), account_name));
    if (sent != 0) {
        std::lock_guard<std::mutex> guard(lock);
        logout_requested = false;
    }
    return sent;
}

long long TesselInterface_p::push_task_request(const char* task_name, const char* task_description,
                                               const char* task_gates, int task_qubits) {
    const long long task_id = next_id(last_task_id);
    const std::string text = tessel::protocol::push_task_request(stored_session_id(), std::to_string(task_id), task_name,
                                                                 task_description, task_qubits, task_gates);
    return send(text) == 0 ? task_id : -1;
}

long long TesselInterface_p::emit_pulse_request(const char* pulse,
                                                const tessel::protocol::pulse_parameters& parameters) {
    const long long pulse_id = next_id(last_pulse_id);
    const int sent = send(
        tessel::protocol::emit_pulse_request(stored_session_id(), std::to_string(pulse_id), parameters, pulse));
    return sent == 0 ? pulse_id : sent;
}

int TesselInterface_p::request_pull_tasks(int page_index, const char* task_state) {
    return send(tessel::protocol::pull_task_request(stored_session_id(), page_index, task_state));
}

int TesselInterface_p::request_delete_task(const char* task_id) {
    return send(tessel::protocol::delete_task_request(stored_session_id(), task_id));
}

int TesselInterface_p::request_get_number_of_task_records(const char* task_state) {
    return send(tessel::protocol::number_of_task_records_request(stored_session_id(), task_state));
}

int TesselInterface_p::request_get_task_queue_info() {
    return send(tessel::protocol::task_queue_info_request(stored_session_id()));
}

int TesselInterface_p::post_external_msg(const char* message) {
    if (message == nullptr) {
        tessel::console::out("> Error sending message: no message text");
        return -2;
    }
    return send(message);
}

int TesselInterface_p::get_task_state(const char* task_id) {
    std::lock_guard<std::mutex> guard(lock);
    return tessel::contains_id(finished_task_ids, task_id) ? 1 : 0;
}

const char* TesselInterface_p::get_task_result(const char* task_id) {
    std::lock_guard<std::mutex> guard(lock);
    return tessel::stored_result(task_results, task_id);
}

int TesselInterface_p::get_emit_pulse_state(const char* pulse_id) {
    std::lock_guard<std::mutex> guard(lock);
    return tessel::contains_id(finished_pulse_ids, pulse_id) ? 1 : 0;
}

const char* TesselInterface_p::get_emit_pluse_result(const char* pulse_id) {
    std::lock_guard<std::mutex> guard(lock);
    return tessel::stored_result(pulse_results, pulse_id);
}

// A C++ callback that throws must not unwind through the WebSocket layer: the
// connection whose event was being handled would stop reading.
void TesselInterface_p::notify(const std::atomic<event_callback>& slot) {
    if (const event_callback callback = slot.load()) {
        tessel::console::report_errors("> Callback error", [callback] { callback(); });
    }
}

void TesselInterface_p::notify(const std::atomic<message_callback>& slot, const std::string& text) {
    if (const message_callback callback = slot.load()) {
        tessel::console::report_errors("> Callback error", [callback, &text] { callback(text.c_str()); });
    }
}
