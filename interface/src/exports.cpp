// The C interface. No exception crosses it: a failure inside (memory
// exhaustion, say) becomes the export's failure result.
#include "TesselInterface.h"
#include "tessel_interface_p.h"

namespace {

// Result is deduced from on_failure alone, and the body's value is converted to it. The failure
// value must therefore have the export's own return type: a plain -1 in a long long export would
// cut the result down to int.
template <typename Result, typename Body>
Result guarded(Result on_failure, Body&& body) noexcept {
    // The exports call instance() inside the body, so a throw while the instance is being created
    // is caught here too.
    try {
        return body();
    } catch (...) {
        return on_failure;
    }
}

// The overload for exports without a result: a failure is dropped, and the caller gets no sign of
// it.
template <typename Body>
void guarded(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

// The slot is a pointer to member, so one helper serves callbacks of both types. Callback is
// deduced from both arguments, so a function that does not match its slot fails to compile.
template <typename Callback>
void register_callback(std::atomic<Callback> TesselInterface_p::*slot, Callback callback) noexcept {
    // The store is atomic because a callback can be replaced while the network thread is
    // dispatching messages.
    guarded([&] { (TesselInterface_p::instance().*slot).store(callback); });
}

// connection_manager::send also returns this value when the endpoint refuses a message.
constexpr int send_failed = -2;

}  // namespace

extern "C" {

int connect_to_server(const char* host, unsigned short port) {
    return guarded(-1, [&] { return TesselInterface_p::instance().connect_to_server(host, port); });
}

void disconnect_from_server(void) {
    guarded([] { TesselInterface_p::instance().disconnect_from_server(); });
}

void debug_mode(bool enabled) {
    guarded([&] { TesselInterface_p::instance().debug_mode(enabled); });
}

// The result covers only the request. The server's answer comes separately, as a
// user_login_response message, through the callback set with set_login_response_callback.
int request_login(const char* account, const char* password) {
    return guarded(send_failed, [&] { return TesselInterface_p::instance().request_login(account, password); });
}

int request_logout(const char* account) {
    return guarded(send_failed, [&] { return TesselInterface_p::instance().request_logout(account); });
}

long long push_task_request(const char* task_name, const char* task_description, const char* task_gates,
                            int task_qubits) {
    // Fails with -1 rather than send_failed, unlike the pulse export below.
    return guarded(-1LL, [&] {
        return TesselInterface_p::instance().push_task_request(task_name, task_description, task_gates, task_qubits);
    });
}

long long emit_pulse_request(const char* pulse, const void* /*reserved*/, int pps_flag, int sample_frequence,
                             int sample_points, int fft_points, int fft_from, int fft_to, int channel) {
    // Filled by position, so the order must follow the members of pulse_parameters. The arguments
    // are all int, and the compiler need not notice a swapped pair.
    const tessel::protocol::pulse_parameters parameters{pps_flag, sample_frequence, sample_points, fft_points,
                                                        fft_from, fft_to,           channel};
    // send_failed is an int; the cast makes guarded return long long.
    return guarded(static_cast<long long>(send_failed),
                   [&] { return TesselInterface_p::instance().emit_pulse_request(pulse, parameters); });
}

int request_pull_tasks(int page_index, const char* task_state) {
    return guarded(send_failed,
                   [&] { return TesselInterface_p::instance().request_pull_tasks(page_index, task_state); });
}

int request_delete_task(const char* task_id) {
    return guarded(send_failed, [&] { return TesselInterface_p::instance().request_delete_task(task_id); });
}

int request_get_number_of_task_records(const char* task_state) {
    return guarded(send_failed,
                   [&] { return TesselInterface_p::instance().request_get_number_of_task_records(task_state); });
}

int request_get_task_queue_info(void) {
    return guarded(send_failed, [] { return TesselInterface_p::instance().request_get_task_queue_info(); });
}

int post_external_msg(const char* message) {
    return guarded(send_failed, [&] { return TesselInterface_p::instance().post_external_msg(message); });
}

int get_task_state(const char* task_id) {
    return guarded(0, [&] { return TesselInterface_p::instance().get_task_state(task_id); });
}

const char* get_task_result(const char* task_id) {
    // A bare nullptr would make Result std::nullptr_t, to which the body's pointer cannot convert.
    return guarded(static_cast<const char*>(nullptr),
                   [&] { return TesselInterface_p::instance().get_task_result(task_id); });
}

int get_emit_pulse_state(const char* pulse_id) {
    return guarded(0, [&] { return TesselInterface_p::instance().get_emit_pulse_state(pulse_id); });
}

const char* get_emit_pluse_result(const char* pulse_id) {
    return guarded(static_cast<const char*>(nullptr),
                   [&] { return TesselInterface_p::instance().get_emit_pluse_result(pulse_id); });
}

// Events can arrive as soon as a connection starts, so a callback set after connect_to_server may
// miss the first of them.
void set_on_opened_callback(event_callback callback) {
    register_callback(&TesselInterface_p::on_opened, callback);
}

void set_on_failed_callback(event_callback callback) {
    register_callback(&TesselInterface_p::on_failed, callback);
}

void set_on_closed_callback(event_callback callback) {
    register_callback(&TesselInterface_p::on_closed, callback);
}

// Runs for refused logins as well, so the callback has to check the return code in the text. After
// an accepted one the session id is stored and the heartbeat started before the call.
void set_login_response_callback(message_callback callback) {
    register_callback(&TesselInterface_p::login_response, callback);
}

// Also runs for a logout answer that this client did not ask for, which leaves the heartbeat
// going.
void set_logout_response_callback(message_callback callback) {
    register_callback(&TesselInterface_p::logout_response, callback);
}

// Runs for refused tasks too. The id of an accepted task is recorded before the call.
void set_push_task_response_callback(message_callback callback) {
    register_callback(&TesselInterface_p::push_task_response, callback);
}

void set_task_started_post_callback(message_callback callback) {
    register_callback(&TesselInterface_p::task_started_post, callback);
}

// Has two sources: the server's task_finished_post, and a pull_single_task_response whose
// task_state is "S" or "F". In the second case the text is that response, so its msg_id differs.
// Either way a usable result is recorded first.
void set_task_finished_post_callback(message_callback callback) {
    register_callback(&TesselInterface_p::task_finished_post, callback);
}

void set_emit_pluse_response_callback(message_callback callback) {
    register_callback(&TesselInterface_p::emit_pulse_response, callback);
}

void set_emit_pulse_finished_post_callback(message_callback callback) {
    register_callback(&TesselInterface_p::emit_pulse_finished_post, callback);
}

void set_pull_tasks_response_callback(message_callback callback) {
    register_callback(&TesselInterface_p::pull_tasks_response, callback);
}

void set_delete_task_response_callback(message_callback callback) {
    register_callback(&TesselInterface_p::delete_task_response, callback);
}

void set_get_number_of_task_records_response_callback(message_callback callback) {
    register_callback(&TesselInterface_p::get_number_of_task_records_response, callback);
}

void set_get_task_queue_info_response_callback(message_callback callback) {
    register_callback(&TesselInterface_p::get_task_queue_info_response, callback);
}

// Receives messages whose msg_id is not in the handler table. Text that does not parse, or has no
// string msg_id, is printed and does not get here.
void set_external_msg_callback(message_callback callback) {
    register_callback(&TesselInterface_p::external_msg, callback);
}

// A second slot for connection failures, of the message type, beside the event type that on_failed
// uses.
void set_connection_failed_callback(message_callback callback) {
    register_callback(&TesselInterface_p::connection_failed_callback, callback);
}

// For a task in state "S" or "F" this runs after the task-finished callback, with the same text.
void set_pull_single_task_response_callback(message_callback callback) {
    register_callback(&TesselInterface_p::pull_single_task_response, callback);
}

}  // extern "C"
