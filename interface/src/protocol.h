// Builders of the requests sent to the task server. Each returns the request
// printed with cJSON_Print, members in wire order. A null text argument, or a
// caller's JSON text that does not parse, leaves its member out.
#pragma once

#include <string>

namespace tessel::protocol {

struct pulse_parameters {
    int pps_flag;
    int sample_frequence;
    int sample_points;
    int fft_points;
    int fft_from;
    int fft_to;
    int channel;
};

// "session_id" is added last, and only when a session id is stored.
std::string login_request(const char* account, const char* password, const std::string& session_id);
std::string logout_request(const std::string& session_id, const char* account);
std::string push_task_request(const std::string& session_id, const std::string& task_id, const char* task_name,
                              const char* task_description, int task_qubits, const char* task_gates);
std::string emit_pulse_request(const std::string& session_id, const std::string& pulse_id,
                               const pulse_parameters& parameters, const char* pulse);
std::string pull_task_request(const std::string& session_id, int page_index, const char* task_state);
std::string pull_single_task_request(const std::string& session_id, const std::string& account,
                                     const std::string& task_id);
std::string delete_task_request(const std::string& session_id, const char* task_id);
std::string number_of_task_records_request(const std::string& session_id, const char* task_state);
std::string task_queue_info_request(const std::string& session_id);
std::string heartbeat(const std::string& session_id);

}  // namespace tessel::protocol
