/*
 * Turns the arguments of each client request into printed JSON text. A builder creates a
 * request_object, chains its member calls in the order the members are to appear, and ends with
 * print. The values made by cJSON pass through add, which either attaches them to the object or
 * frees them, so a value that cannot be made costs its own member and not the whole request.
 */
#include "protocol.h"

#include "json_text.h"

namespace tessel::protocol {
namespace {

// A JSON object built member by member; a member whose value cannot be made
// is skipped and the rest is kept.
class request_object {
public:
    request_object() : object_(cJSON_CreateObject()) {}

    request_object& text(const char* key, const char* value) {
        // Only null drops the member; an empty string is still sent as "".
        if (value != nullptr) {
            add(key, cJSON_CreateString(value));
        }
        return *this;
    }
    // Passing c_str() means that the value ends at its first NUL character, if it holds one.
    request_object& text(const char* key, const std::string& value) { return text(key, value.c_str()); }

    request_object& number(const char* key, double value) {
        add(key, cJSON_CreateNumber(value));
        return *this;
    }

    // The caller's JSON text, parsed and printed again as part of the request.
    request_object& json(const char* key, const char* json_text) {
        // release hands the parsed tree to add, which must then attach or free it. Null text and
        // text that does not parse both arrive there as null, while "[1,2] x" adds the array
        // [1,2].
        add(key, parse_json(json_text).release());
        return *this;
    }

    std::string print() const { return print_formatted(object_.get()); }

private:
    void add(const char* key, cJSON* value) {
        if (value == nullptr) {
            return;
        }
        // cJSON takes ownership only when the add succeeds. After a failure, or with no object to
        // add to, the value still belongs to this function and would leak if it were not deleted.
        if (!object_ || !cJSON_AddItemToObject(object_.get(), key, value)) {
            cJSON_Delete(value);
        }
    }

    json_ptr object_;
};

}  // namespace

std::string login_request(const char* account, const char* password, const std::string& session_id) {
    request_object request;
    request.text("msg_id", "user_login_request").text("account", account).text("password", password);
    // Tested here because text() would send an empty id as an empty "session_id" member.
    if (!session_id.empty()) {
        request.text("session_id", session_id);
    }
    return request.print();
}

std::string logout_request(const std::string& session_id, const char* account) {
    // The temporary object lives until the end of the full expression, so the references returned
    // along the chain stay valid through print, which returns a separate string.
    return request_object()
        .text("msg_id", "user_logout_request")
        .text("session_id", session_id)
        .text("account", account)
        .print();
}

std::string push_task_request(const std::string& session_id, const std::string& task_id, const char* task_name,
                              const char* task_description, int task_qubits, const char* task_gates) {
    // The gates are embedded as a JSON value, not as a quoted string: the text "[1]" becomes an
    // array with one number.
    return request_object()
        .text("msg_id", "push_task_request")
        .text("session_id", session_id)
        .text("task_id", task_id)
        .text("task_name", task_name)
        .text("task_description", task_description)
        .number("task_qubits", task_qubits)
        .json("task_gates", task_gates)
        .print();
}

std::string emit_pulse_request(const std::string& session_id, const std::string& pulse_id,
                               const pulse_parameters& parameters, const char* pulse) {
    // The int parameters pass through double, which holds each 32-bit int exactly, so 1000 prints
    // as 1000.
    return request_object()
        .text("msg_id", "emit_pulse_request")
        .text("session_id", session_id)
        .text("pulse_id", pulse_id)
        .number("pps_flag", parameters.pps_flag)
        .number("sample_frequence", parameters.sample_frequence)
        .number("sample_points", parameters.sample_points)
        .number("fft_points", parameters.fft_points)
        .number("fft_from", parameters.fft_from)
        .number("fft_to", parameters.fft_to)
        .number("channel", parameters.channel)
        .json("pulse", pulse)
        .print();
}

std::string pull_task_request(const std::string& session_id, int page_index, const char* task_state) {
    return request_object()
        .text("msg_id", "pull_task_request")
        .text("session_id", session_id)
        .number("page_index", page_index)
        .text("task_state", task_state)
        .print();
}

std::string pull_single_task_request(const std::string& session_id, const std::string& account,
                                     const std::string& task_id) {
    return request_object()
        .text("msg_id", "pull_single_task_request")
        .text("session_id", session_id)
        .text("account", account)
        .text("task_id", task_id)
        .print();
}

std::string delete_task_request(const std::string& session_id, const char* task_id) {
    // The server expects the session first in this one request.
    return request_object()
        .text("session_id", session_id)
        .text("msg_id", "delete_task_request")
        .text("task_id", task_id)
        .print();
}

std::string number_of_task_records_request(const std::string& session_id, const char* task_state) {
    return request_object()
        .text("msg_id", "get_number_of_task_records_request")
        .text("session_id", session_id)
        .text("task_state", task_state)
        .print();
}

std::string task_queue_info_request(const std::string& session_id) {
    return request_object().text("msg_id", "get_task_queue_info_request").text("session_id", session_id).print();
}

std::string heartbeat(const std::string& session_id) {
    return request_object().text("msg_id", "heartbeat").text("session_id", session_id).print();
}

}  // namespace tessel::protocol
