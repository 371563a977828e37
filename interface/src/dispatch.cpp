// Dispatch of received messages, the task and pulse records, and the resume of
// a session after a reconnect. Runs on the network thread.
#include "console.h"
#include "json_text.h"
#include "message_fields.h"
#include "tessel_interface_p.h"

namespace {

// Pulse results are kept in cJSON's tab-indented form; past this much
// indentation a result is kept compact instead, so that a deeply nested
// value cannot grow a hundredfold in the records.
constexpr std::size_t max_pulse_result_whitespace = std::size_t{16} << 20;

std::string print_pulse_result(const cJSON* result) {
    return tessel::print_formatted_within(result, max_pulse_result_whitespace);
}

}  // namespace

std::map<std::string, TesselInterface_p::message_handler> TesselInterface_p::handler_table() {
    return {
        {"heartbeat", &TesselInterface_p::on_heartbeat},
        {"push_task_response", &TesselInterface_p::on_push_task_response},
        {"emit_pulse_response", &TesselInterface_p::on_emit_pulse_response},
        {"task_started_post", &TesselInterface_p::on_task_started_post},
        {"task_finished_post", &TesselInterface_p::on_task_finished_post},
        {"emit_pulse_finished_post", &TesselInterface_p::on_emit_pulse_finished_post},
        {"user_login_response", &TesselInterface_p::on_user_login_response},
        {"user_logout_response", &TesselInterface_p::on_user_logout_response},
        {"pull_task_response", &TesselInterface_p::on_pull_task_response},
        {"pull_single_task_response", &TesselInterface_p::on_pull_single_task_response},
        {"delete_task_response", &TesselInterface_p::on_delete_task_response},
        {"get_number_of_task_records_response", &TesselInterface_p::on_get_number_of_task_records_response},
        {"get_task_queue_info_response", &TesselInterface_p::on_get_task_queue_info_response},
    };
}

void TesselInterface_p::on_message(const std::string& text) {
    if (debug.load()) {
        tessel::console::out("Message received:" + text);
    }
    const tessel::parsed_json parsed = tessel::parse_json(text);
    if (!parsed.value) {
        tessel::console::out("Json parse error:" + parsed.rest);
        return;
    }
    // Only an object with a string "msg_id" can be dispatched.
    const auto msg_id = tessel::fields::text(*parsed.value, "msg_id");
    if (!msg_id) {
        tessel::console::out("Bad message:" + text);
        return;
    }
    const auto handler = handlers.find(*msg_id);
    if (handler != handlers.end()) {
        (this->*handler->second)(text, *parsed.value);
    } else {
        notify(external_msg, text);
    }
}

void TesselInterface_p::print_return_line(const cJSON& message, const char* separator) {
    tessel::console::out("> return_code:" + tessel::fields::shown_return_code(message) + separator +
                         "return_message:" + tessel::fields::shown(message, "return_message"));
}

void TesselInterface_p::on_heartbeat(const std::string&, const cJSON&) {}

void TesselInterface_p::on_push_task_response(const std::string& text, const cJSON& message) {
    if (!tessel::fields::return_code_is_zero(message)) {
        print_return_line(message, " > ");
    } else if (const auto task_id = tessel::fields::text(message, "task_id")) {
        std::lock_guard<std::mutex> guard(lock);
        accepted_task_ids.push_back(*task_id);
    }
    notify(push_task_response, text);
}

void TesselInterface_p::on_emit_pulse_response(const std::string& text, const cJSON&) {
    notify(emit_pulse_response, text);
}

void TesselInterface_p::on_task_started_post(const std::string& text, const cJSON&) {
    notify(task_started_post, text);
}

void TesselInterface_p::record_finished(const cJSON& message, const char* id_key, const char* result_key,
                                        std::string (*print)(const cJSON*), std::vector<std::string>& finished_ids,
                                        tessel::result_map& results) {
    const auto id = tessel::fields::text(message, id_key);
    const cJSON* result = tessel::fields::member(message, result_key);
    if (!id || result == nullptr) {
        return;
    }
    bool known = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        known = results.count(*id) != 0;
    }
    // A repeated id keeps its first result: only the id is recorded again.
    std::string printed = known ? std::string() : print(result);
    std::lock_guard<std::mutex> guard(lock);
    tessel::record_finished(finished_ids, results, *id, std::move(printed));
}

void TesselInterface_p::on_task_finished_post(const std::string& text, const cJSON& message) {
    record_finished(message, "task_id", "task_result", tessel::print_compact, finished_task_ids, task_results);
    notify(task_finished_post, text);
}

void TesselInterface_p::on_emit_pulse_finished_post(const std::string& text, const cJSON& message) {
    record_finished(message, "pulse_id", "pulse_result", print_pulse_result, finished_pulse_ids, pulse_results);
    notify(emit_pulse_finished_post, text);
}

void TesselInterface_p::on_user_login_response(const std::string& text, const cJSON& message) {
    // Only the answer to a login that carried the stored session can resume
    // it; a repeated or unsolicited answer resumes nothing.
    bool carried_session = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        carried_session = login_carried_session;
        login_carried_session = false;
    }
    if (!tessel::fields::return_code_is_zero(message)) {
        print_return_line(message, " > ");
    } else {
        const std::string received = tessel::fields::text(message, "session_id").value_or("");
        bool resumed = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            resumed = carried_session && !session_id.empty() && received == session_id;
        }
        if (resumed) {
            request_pull_single_task();
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            session_id = received;
        }
        heartbeat_timer.start();
    }
    notify(login_response, text);
}

void TesselInterface_p::on_user_logout_response(const std::string& text, const cJSON& message) {
    // The answer to this client's logout ends the session and its heartbeat;
    // the connection stays open. Any other logout answer changes nothing.
    bool ended = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        ended = logout_requested && tessel::fields::return_code_is_zero(message);
        logout_requested = false;
    }
    if (ended) {
        heartbeat_timer.stop();
    }
    notify(logout_response, text);
}

void TesselInterface_p::on_pull_task_response(const std::string& text, const cJSON&) {
    notify(pull_tasks_response, text);
}

// The answer to the query for the last accepted task that a resumed login
// sends. A task that finished or failed is recorded as its notification
// would be; an answer that cannot be used is only printed: the session and
// its connection stay open.
void TesselInterface_p::on_pull_single_task_response(const std::string& text, const cJSON& message) {
    if (!tessel::fields::return_code_is_zero(message)) {
        print_return_line(message, "\n");
        notify(pull_single_task_response, text);
        return;
    }
    const std::string task_id = tessel::fields::text(message, "task_id").value_or("");
    const std::string state = tessel::fields::text(message, "task_state").value_or("");
    if (state == "W") {
        tessel::console::out("> Task id: " + task_id + " is Waiting,Please Wait Experiment Finished!");
    } else if (state == "R") {
        tessel::console::out("> Task id: " + task_id + " is Running,Please Wait Experiment Finished!");
    } else if (state == "S" || state == "F") {
        record_finished(message, "task_id", "task_result", tessel::print_compact, finished_task_ids, task_results);
        tessel::console::out("> Task id: " + task_id + (state == "S" ? " is Finished" : " Failed!"));
        notify(task_finished_post, text);
    } else {
        tessel::console::out("> Unknown Error!");
    }
    notify(pull_single_task_response, text);
}

void TesselInterface_p::on_delete_task_response(const std::string& text, const cJSON&) {
    notify(delete_task_response, text);
}

void TesselInterface_p::on_get_number_of_task_records_response(const std::string& text, const cJSON&) {
    notify(get_number_of_task_records_response, text);
}

void TesselInterface_p::on_get_task_queue_info_response(const std::string& text, const cJSON&) {
    notify(get_task_queue_info_response, text);
}

int TesselInterface_p::request_pull_single_task() {
    std::string session;
    std::string account_name;
    std::string task_id;
    bool known = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        known = !accepted_task_ids.empty();
        if (known) {
            session = session_id;
            account_name = account;
            task_id = accepted_task_ids.back();
        }
    }
    if (!known) {
        tessel::console::out("> Unknown Task ID for search,Please Retry again later!");
        return -1;
    }
    return send(tessel::protocol::pull_single_task_request(session, account_name, task_id));
}
