#pragma once

// The session with the NMR device through the TesselInterface client
// library. The library reports events through plain C callbacks without
// context, so the state they share with execute is process-wide; one
// session runs at a time. The callbacks record what happened and wake the
// waiting execute, which raises whatever went wrong on its own thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

class Tesselar {
public:
    using clock = std::chrono::steady_clock;
    using deadline = std::optional<clock::time_point>;

    // The "timeout" option: when the session must have ended (none: no
    // limit), and the seconds as the messages show them.
    struct time_limit {
        deadline until;
        std::string seconds;
    };

    // Waits, without the interpreter lock, until no other execute holds the
    // process-wide session and the close that the last one left behind has
    // completed, and returns the session held. The limit and Ctrl-C apply to
    // the wait: TimeoutError, or the signal's Python exception.
    static std::unique_lock<std::timed_mutex> take(const time_limit& limit);

    // Registers the callbacks, connects and returns once the server has
    // accepted the login. Raises std::runtime_error "Login timeout!" after
    // 20 seconds, the failure a callback reported (a refused or failed
    // connection at once, with the address and the system's reason), or
    // TimeoutError (a Python error) when the limit passes first.
    static void connect_and_login(const std::string& host, unsigned short port, const std::string& account,
                                  const std::string& password, const time_limit& limit);

    // Pushes the task, waits for its result and returns the task's numbers,
    // as many as 2^qnum. The wait ends with an exception when the task fails,
    // when the connection or the session ends first, or when the limit
    // passes: then the task is deleted on the server and TimeoutError raised.
    static std::vector<double> push_and_wait(const std::string& task_name, const std::string& task_desc,
                                             const std::string& payload, int qnum, const time_limit& limit);

    // Ends the session: disconnects (which also stops the library's heartbeat
    // and any reconnect cycle) and waits, without the interpreter lock, for
    // the close to complete (the library ends it within a second), so that
    // nothing of this session reaches the next one or the console later.
    // Past the limit it waits only briefly, so that the TimeoutError comes
    // on time; the next execute then waits for what is left of the close.
    static void disconnect(const time_limit& limit);

    // The client library's callbacks; they run on its network thread, touch
    // no Python object and let no exception escape.
    static void on_opened();
    static void on_failed();
    static void on_closed();
    static void on_connection_failed(const char* failure);
    static void on_login_response(const char* message);
    static void on_logout_response(const char* message);
    static void on_push_task_response(const char* message);
    static void on_task_finished(const char* message);
    static void on_pull_single_task_response(const char* message);
    static void on_delete_task_response(const char* message);

private:
    enum class phase { idle, logging_in, task_pending, deleting, ended };

    // What the callbacks share with execute; guarded by `lock`.
    struct state {
        phase now = phase::idle;
        std::string account;
        std::string password;
        std::string address;  // "ws://host:port", as the library names it
        std::string last_failure;  // the library's text for the latest failed attempt
        bool connection_created = false;
        // Between on_opened and the end of that connection: on_closed, or a
        // failed attempt or a request that could not be sent, which show
        // that the library has no open connection.
        bool connected = false;
        bool logged_in = false;
        std::string session_id;  // of the first accepted login of this session
        std::optional<std::string> failure;
        std::optional<std::string> task_id;  // the pushed task's, once push_task_request returned it
        bool task_accepted = false;
        std::deque<std::string> early_results;  // finished notices that came before the task id was known
        std::optional<std::vector<double>> execution;
        std::optional<int> delete_code;
        std::string delete_message;
    };

    // Waits until `done` holds (true), a callback failed the session (raises
    // its text) or `until` passes (false). Releases the interpreter lock while
    // it waits and lets Ctrl-C end the wait.
    template <typename Done>
    static bool wait(Done done, deadline until);

    // Hands a failure to the waiting execute (the first one counts); the
    // caller holds `lock`. `report` also writes it to standard error.
    static void fail(const std::string& text);
    static void report(const std::string& text);
    // Takes a finished notice (or resume answer) if it is the pushed task's;
    // the caller holds `lock`.
    static void finish(const std::string& message);
    // Asks the server to delete the task whose result did not come in time;
    // what became of it, for the TimeoutError.
    static std::string delete_after_timeout(const std::string& task_id);

    static std::timed_mutex session;  // held by the execute whose session this is
    // Until when the close of the last session may still come (its on_closed
    // must not reach the next one); guarded by `lock`.
    static clock::time_point closing_until;
    static std::mutex lock;
    static std::condition_variable changed;
    static state shared;
};

}  // namespace tessel
