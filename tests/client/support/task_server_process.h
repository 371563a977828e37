// The local task server as a child process, driven through its stdin/stdout
// control channel: the server's port, every frame it received, and the
// faults it can inject.
#pragma once

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace client_test {

struct received_frame {
    double time;  // the server's monotonic seconds
    int connection;
    std::string text;
    std::string msg_id;  // empty when the text is not an object with a string msg_id
};

class task_server_process {
public:
    // Extra command-line options of the server, e.g. {"--task-delay", "1"}.
    explicit task_server_process(std::vector<std::string> options = {});
    ~task_server_process();

    task_server_process(const task_server_process&) = delete;
    task_server_process& operator=(const task_server_process&) = delete;

    unsigned short port() const { return port_; }

    // Runs a control command and waits for its answer; fails the test on error.
    void command(const nlohmann::json& command);
    void send(const std::string& text) { command({{"command", "send"}, {"text", text}}); }
    void send_fault(const std::string& name) { command({{"command", "send"}, {"fault", name}}); }
    void close_connections(int code) { command({{"command", "close"}, {"code", code}}); }
    void drop_connections() { command({{"command", "drop"}}); }
    void freeze_connections() { command({{"command", "freeze"}}); }
    void stop() { command({{"command", "stop"}}); }
    void start() { command({{"command", "start"}}); }

    std::vector<received_frame> received() const;
    std::vector<received_frame> received(const std::string& msg_id) const;
    // The `occurrence`-th frame (from 1) with that msg_id; fails the test on time-out.
    received_frame wait_for_request(const std::string& msg_id, std::size_t occurrence = 1,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for an event of the server (see its control channel) that matches.
    bool wait_for_event(const std::function<bool(const nlohmann::json&)>& matches,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    void read_events();
    bool wait(const std::function<bool()>& ready, std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    FILE* commands_ = nullptr;
    int events_fd_ = -1;
    unsigned short port_ = 0;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<nlohmann::json> events_;
    std::vector<received_frame> frames_;
    std::size_t answers_ = 0;
    bool ended_ = false;
};

}  // namespace client_test
