// The process-wide client behind the C interface: the connection with its
// heartbeat and reconnect cycle, the callback registry, the dispatch of
// received messages and the records of finished tasks and pulses.
//
// Threads: every WebSocket event, message handler and callback runs on the
// network thread of `endpoint`; the heartbeat and the reconnect countdown run
// on their timers' threads; exports run on any caller's thread. `lock` guards
// the session data, the records and the reconnect counters. It is never held
// while a callback runs or while the WebSocket layer is called. Both timers
// are started and stopped only on the network thread, never on their own.
#pragma once

#include "TesselInterface.h"
#include "connection_manager.h"
#include "interval_timer.h"
#include "protocol.h"
#include "records.h"
#include "timing.h"

#include <cjson/cJSON.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class TesselInterface_p final : private tessel::connection_events {
public:
    // Created by the first call of any export and never destroyed; its
    // timers and network thread are stopped at process exit, before the
    // static objects they use are destroyed.
    static TesselInterface_p& instance();

    TesselInterface_p(const TesselInterface_p&) = delete;
    TesselInterface_p& operator=(const TesselInterface_p&) = delete;

    int connect_to_server(const char* host, unsigned short port);
    void disconnect_from_server();
    void debug_mode(bool enabled) { debug.store(enabled); }

    int request_login(const char* account, const char* password);
    int request_logout(const char* account);
    long long push_task_request(const char* task_name, const char* task_description, const char* task_gates,
                                int task_qubits);
    long long emit_pulse_request(const char* pulse, const tessel::protocol::pulse_parameters& parameters);
    int request_pull_tasks(int page_index, const char* task_state);
    int request_delete_task(const char* task_id);
    int request_get_number_of_task_records(const char* task_state);
    int request_get_task_queue_info();
    int post_external_msg(const char* message);

    int get_task_state(const char* task_id);
    const char* get_task_result(const char* task_id);
    int get_emit_pulse_state(const char* pulse_id);
    const char* get_emit_pluse_result(const char* pulse_id);

private:
    TesselInterface_p();

    using message_handler = void (TesselInterface_p::*)(const std::string& text, const cJSON& message);

    // Sending. `shown` is what debug mode prints in place of the text.
    int send(const std::string& text);
    int send(const std::string& text, const std::string& shown);
    std::string stored_session_id();
    // The next task or pulse id: the current second, or one more than the
    // last id of that kind, whichever is larger.
    static long long next_id(std::atomic<long long>& last);

    // Connection events and the reconnect cycle (reconnect_cycle.cpp).
    void connection_opened(const tessel::connection_metadata& connection) override;
    void connection_failed(const tessel::connection_metadata& connection, const std::string& failure) override;
    void connection_closed(const tessel::connection_metadata& connection, int close_code) override;
    void message_received(const std::string& text) override;
    bool is_current(const tessel::connection_metadata& connection) const;
    int open_connection(const std::string& target, const char* created_line);
    std::string server_uri() const;  // from host and port; the caller holds `lock`
    void schedule_reconnect(const tessel::connection_metadata& connection);
    void stop_reconnect_cycle();

public:
    // At process exit: stops the timers and the network thread.
    void shut_down();

private:
    int reconnect();
    void reconnect_tick();
    void send_heartbeat();

    // Dispatch and bookkeeping (dispatch.cpp).
    static std::map<std::string, message_handler> handler_table();
    void on_message(const std::string& text);
    void on_heartbeat(const std::string& text, const cJSON& message);
    void on_push_task_response(const std::string& text, const cJSON& message);
    void on_emit_pulse_response(const std::string& text, const cJSON& message);
    void on_task_started_post(const std::string& text, const cJSON& message);
    void on_task_finished_post(const std::string& text, const cJSON& message);
    void on_emit_pulse_finished_post(const std::string& text, const cJSON& message);
    void on_user_login_response(const std::string& text, const cJSON& message);
    void on_user_logout_response(const std::string& text, const cJSON& message);
    void on_pull_task_response(const std::string& text, const cJSON& message);
    void on_pull_single_task_response(const std::string& text, const cJSON& message);
    void on_delete_task_response(const std::string& text, const cJSON& message);
    void on_get_number_of_task_records_response(const std::string& text, const cJSON& message);
    void on_get_task_queue_info_response(const std::string& text, const cJSON& message);
    // Records the id and its printed result when the message has both.
    void record_finished(const cJSON& message, const char* id_key, const char* result_key,
                         std::string (*print)(const cJSON*), std::vector<std::string>& finished_ids,
                         tessel::result_map& results);
    int request_pull_single_task();
    void print_return_line(const cJSON& message, const char* separator);

    static void notify(const std::atomic<event_callback>& slot);
    static void notify(const std::atomic<message_callback>& slot, const std::string& text);

    std::string uri;
    std::atomic<int> connection_id{-1};
    tessel::connection_manager endpoint;
    std::atomic<bool> debug{false};
    tessel::interval_timer heartbeat_timer;
    tessel::interval_timer reconnect_timer;
    int reconnect_countdown = tessel::timing::reconnect_countdown;
    unsigned short port = 65535;
    std::string host;
    std::string session_id;
    std::string account;
    bool reconnecting = false;
    int reconnect_attempts = 0;
    const int max_reconnect_attempts = tessel::timing::max_reconnect_attempts;
    // Whether the login request in flight carried the stored session id (only
    // its answer can resume the session), and whether a logout was asked for
    // (only its answer ends the session).
    bool login_carried_session = false;
    bool logout_requested = false;
    std::atomic<long long> last_task_id{0};
    std::atomic<long long> last_pulse_id{0};

public:
    // Callback slots: a slot is read each time its event happens, so a
    // registration from any thread takes effect for the next event.
    std::atomic<event_callback> on_opened{nullptr};
    std::atomic<event_callback> on_failed{nullptr};
    std::atomic<event_callback> on_closed{nullptr};
    std::atomic<message_callback> connection_failed_callback{nullptr};

private:
    std::vector<std::string> accepted_task_ids;
    std::vector<std::string> finished_task_ids;
    tessel::result_map task_results;

public:
    std::atomic<message_callback> push_task_response{nullptr};
    std::atomic<message_callback> task_started_post{nullptr};
    std::atomic<message_callback> task_finished_post{nullptr};

private:
    std::vector<std::string> finished_pulse_ids;
    tessel::result_map pulse_results;

public:
    std::atomic<message_callback> emit_pulse_response{nullptr};
    std::atomic<message_callback> emit_pulse_finished_post{nullptr};

private:
    const std::map<std::string, message_handler> handlers;

public:
    std::atomic<message_callback> login_response{nullptr};
    std::atomic<message_callback> logout_response{nullptr};
    std::atomic<message_callback> pull_tasks_response{nullptr};
    std::atomic<message_callback> delete_task_response{nullptr};
    std::atomic<message_callback> get_number_of_task_records_response{nullptr};
    std::atomic<message_callback> get_task_queue_info_response{nullptr};
    std::atomic<message_callback> external_msg{nullptr};
    std::atomic<message_callback> pull_single_task_response{nullptr};

private:
    std::mutex lock;
};
