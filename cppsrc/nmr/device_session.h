#pragma once

// The session with the NMR device through the TesselInterface client
// library. The library reports events through plain C callbacks without
// context, so the state they share with execute is process-wide; one
// session runs at a time.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

class Tesselar {
public:
    // Registers the callbacks, connects and returns once the server has
    // accepted the login; raises std::runtime_error "Login timeout!" after
    // 20 one-second polls, or the failure a callback reported.
    static void connect_and_login(const std::string& host, unsigned short port, const std::string& account,
                                  const std::string& password);

    // Enforces the device's qubit limit, pushes the task, waits for its end
    // (without limit), disconnects and returns the task's numbers. Empty when
    // the connection closed while the task was pending.
    static std::vector<double> push_and_wait(const std::string& task_name, const std::string& task_desc,
                                             const std::string& payload, int qnum);

    // Closes the connection of a session that failed and, if it had opened,
    // waits up to a second, without the interpreter lock, for the library to
    // report the close, so that the report cannot reach the next session.
    static void disconnect_after_failure();

    // The client library's callbacks; they run on its network thread, touch
    // no Python object and let no exception escape.
    static void on_opened();
    static void on_failed();
    static void on_closed();
    static void on_login_response(const char* message);
    static void on_push_task_response(const char* message);
    static void on_task_finished(const char* message);

private:
    // Waits in one-second polls until `done` holds, a callback failed the
    // session, or `polls` have passed (0: no limit). Releases the
    // interpreter lock while it sleeps and lets Ctrl-C end the wait.
    template <typename Done>
    static bool wait(Done done, int polls);

    // Hands a failure to the waiting execute, which raises it at its next poll.
    static void fail(const std::string& text);
    static void raise_failure_if_any();
    // Whether a response's "return_code" is 0; otherwise it prints and
    // fails the session with `failure_text` (or the parse error).
    static bool succeeded(const char* message, const std::string& failure_text);

    static std::string login_account;
    static std::string login_password;
    static std::atomic<bool> logged_in;
    static std::atomic<bool> task_pending;
    // Set once the server accepted the task this session pushed.
    static std::atomic<bool> task_accepted;
    // Set by on_opened, cleared by on_closed.
    static std::atomic<bool> connected;
    static std::mutex lock;  // guards task_execution and failure
    static std::vector<double> task_execution;
    static std::optional<std::string> failure;
};

}  // namespace tessel
