/*
 * Runs one login, task push, result wait and disconnect against the device library, with the
 * library's callbacks feeding the waiting thread. The callbacks change one shared state under
 * `lock` and signal `changed`; `wait` sleeps on that signal and turns a recorded failure into an
 * exception. The order is `take`, `connect_and_login`, `push_and_wait`, `disconnect`, and the
 * state's phase decides which events still count. Functions that raise or wait expect the caller
 * to hold the interpreter lock, which they give up while they sleep.
 */
#include "nmr/device_session.h"

#include <pybind11/pybind11.h>

#include <TesselInterface.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <stdexcept>

namespace tessel {

namespace py = pybind11;
using json = nlohmann::json;

// Timed, so that `take` can try for it in short slices and look for signals in between.
std::timed_mutex Tesselar::session;
// Starts at the clock's epoch, which has already passed, so the first `take` finds no close to
// wait for.
Tesselar::clock::time_point Tesselar::closing_until;
std::mutex Tesselar::lock;
std::condition_variable Tesselar::changed;
Tesselar::state Tesselar::shared;

namespace {

// How often a wait looks for Ctrl-C and other signals.
constexpr auto signal_check_interval = std::chrono::milliseconds(100);
// Counted from the return of connect_to_server; a user limit that ends sooner replaces it.
constexpr auto login_limit = std::chrono::seconds(20);
// The library ends a close that the server does not answer after a second.
constexpr auto close_limit = std::chrono::milliseconds(1500);
// Past the "timeout", the delete request's answer and the close are waited
// for this long at most, so that the TimeoutError comes on time; a server
// that answers at all answers a delete and a close well within it.
constexpr auto delete_answer_limit = std::chrono::milliseconds(100);
// Counted from the limit itself, while delete_answer_limit starts when the delete request is sent.
// It has to stay the larger of the two: a delete wait that uses its full 100 ms leaves about 50 ms
// for the close.
constexpr auto close_after_timeout = std::chrono::milliseconds(150);
// Finished notices kept while the pushed task's id is not yet known.
constexpr size_t max_early_results = 64;

// Has no final full stop, because callers append either "." or ": " and a reason.
const std::string connection_ended = "The connection ended before the task's result arrived";

void write_out(const std::string& text) { std::cout << text << std::endl; }
void write_error(const std::string& text) { std::cerr << text << std::endl; }

// Needs neither lock, unlike raise_timeout.
[[noreturn]] void raise(const std::string& text) {
    write_error(text);
    throw std::runtime_error(text);
}

// Sets a Python error, so the interpreter lock must be held; error_already_set then picks that
// error up and carries it through the C++ frames.
[[noreturn]] void raise_timeout(const std::string& text) {
    write_error(text);
    PyErr_SetString(PyExc_TimeoutError, text.c_str());
    throw py::error_already_set();
}

// Throws when the key is missing or holds text, so callers use it inside a try block that turns
// the exception into a session failure.
int return_code_of(const json& message) { return message.at("return_code").get<int>(); }

// Gives an empty string for a non-object, a missing key or a value that is not text, so callers
// can treat these cases alike without a try block.
std::string text_of(const json& message, const char* key) {
    const auto found = message.is_object() ? message.find(key) : message.end();
    return found != message.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The reason a failed task's result gives, as the local task server writes it.
std::string failure_reason(const json& message) {
    // Works on an object, which `finish` has checked beforehand; a task_result of another type is
    // handled by text_of.
    const auto result = message.find("task_result");
    return result == message.end() ? std::string() : text_of(*result, "error");
}

}  // namespace

// An earlier failure stays until `wait` takes it out, so a follow-up event such as the close after
// a refused login does not hide the cause.
void Tesselar::fail(const std::string& text) {
    if (!shared.failure) shared.failure = text;
    changed.notify_all();
}

void Tesselar::report(const std::string& text) {
    write_error(text);
    fail(text);
}

// Sleeps in slices of at most 100 ms. `done` runs with `lock` held and without the interpreter
// lock, so it may read the shared state but must not touch Python objects or lock again. The
// predicate is tested before any sleep, so a deadline already past still gets one check.
template <typename Done>
bool Tesselar::wait(Done done, deadline until) {
    for (;;) {
        std::optional<std::string> failure;
        bool finished = false;
        {
            // Declared before the guard so that it is undone after it: `lock` is free again before
            // this thread waits for the interpreter lock, and callbacks are not held up by Python
            // code.
            py::gil_scoped_release release;
            std::unique_lock<std::mutex> guard(lock);
            auto wake = clock::now() + signal_check_interval;
            if (until && *until < wake) wake = *until;
            changed.wait_until(guard, wake, [&] { return shared.failure || done(); });
            // Taking the failure out clears it, so a later wait, such as the one for the delete
            // answer, does not raise it again.
            failure.swap(shared.failure);
            finished = done();
        }
        // A failure wins over a result when both arrived in the same slice.
        if (failure) throw std::runtime_error(*failure);
        if (finished) return true;
        if (until && clock::now() >= *until) return false;
        // Ctrl-C and other signals end the wait with their Python exception.
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
}

// Works in two stages: first the session mutex, then the end of the previous close. An exception
// in the second stage releases the mutex through `held`.
std::unique_lock<std::timed_mutex> Tesselar::take(const time_limit& limit) {
    const auto timed_out = [&limit] {
        if (limit.until && clock::now() >= *limit.until) {
            raise_timeout("The timeout of " + limit.seconds + " s passed while another execute held the session.");
        }
    };
    std::unique_lock<std::timed_mutex> held(session, std::defer_lock);
    for (;;) {
        auto wake = clock::now() + signal_check_interval;
        if (limit.until && *limit.until < wake) wake = *limit.until;
        {
            py::gil_scoped_release release;
            // A wake time already past still makes one attempt, so a free session is taken even
            // when the limit has run out.
            if (held.try_lock_until(wake)) break;
        }
        timed_out();
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
    for (;;) {
        {
            py::gil_scoped_release release;
            std::unique_lock<std::mutex> guard(lock);
            auto wake = clock::now() + signal_check_interval;
            if (limit.until && *limit.until < wake) wake = *limit.until;
            // Without this the loop would sleep past the end of the close period, since the
            // passing of time notifies nobody.
            if (closing_until < wake) wake = closing_until;
            // Either the close has been seen or its period is over; a close that is never reported
            // therefore cannot block later sessions.
            if (changed.wait_until(guard, wake, [] { return !shared.connected || clock::now() >= closing_until; })) {
                break;
            }
        }
        timed_out();
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
    return held;
}

void Tesselar::connect_and_login(const std::string& host, unsigned short port, const std::string& account,
                                 const std::string& password, const time_limit& limit) {
    // Registered before connecting, because events may arrive on the network thread before
    // connect_to_server returns.
    set_on_closed_callback(&Tesselar::on_closed);
    set_on_failed_callback(&Tesselar::on_failed);
    set_on_opened_callback(&Tesselar::on_opened);
    set_login_response_callback(&Tesselar::on_login_response);
    set_push_task_response_callback(&Tesselar::on_push_task_response);
    set_task_finished_post_callback(&Tesselar::on_task_finished);
    set_logout_response_callback(&Tesselar::on_logout_response);
    set_pull_single_task_response_callback(&Tesselar::on_pull_single_task_response);
    set_delete_task_response_callback(&Tesselar::on_delete_task_response);
    set_connection_failed_callback(&Tesselar::on_connection_failed);

    {
        std::lock_guard<std::mutex> guard(lock);
        // Must come before the connection is made, or the reset could wipe out what on_opened has
        // recorded.
        shared = state{};  // whatever an earlier session left behind
        shared.now = phase::logging_in;
        shared.account = account;
        shared.password = password;
        shared.address = "ws://" + host + ":" + std::to_string(port);
    }
    if (connect_to_server(host.c_str(), port) < 0) {
        raise("Connect to server failed! " + shared.address + " is not a valid server address.");
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        // Stays false when connect_to_server fails, and `disconnect` then returns without calling
        // the library.
        shared.connection_created = true;
    }

    const clock::time_point login_until = clock::now() + login_limit;
    // Decides which error is raised: with a limit 5 s away TimeoutError comes after 5 s, with one
    // 30 s away "Login timeout!" comes after 20 s.
    const bool limited_by_user = limit.until && *limit.until < login_until;
    if (!wait([] { return shared.logged_in; }, limited_by_user ? limit.until : login_until)) {
        if (limited_by_user) raise_timeout("The timeout of " + limit.seconds + " s passed before the login was answered.");
        raise("Login timeout!");
    }
}

std::vector<double> Tesselar::push_and_wait(const std::string& task_name, const std::string& task_desc,
                                            const std::string& payload, int qnum, const time_limit& limit) {
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set before the push, because callbacks drop push answers and finished notices in other
        // phases, and either may come before push_task_request returns.
        shared.now = phase::task_pending;
    }
    const long long task_id = push_task_request(task_name.c_str(), task_desc.c_str(), payload.c_str(), qnum);
    if (task_id == -1) raise("Sending message failed! Please check your network and try again later.");
    const std::string id = std::to_string(task_id);
    {
        // A notice that came before the id was known may be this task's.
        std::lock_guard<std::mutex> guard(lock);
        // The id is stored and the queue emptied under one hold of the lock. on_task_finished
        // therefore either queues a notice in time for this loop or sees the id and handles it
        // directly, and none slips between.
        shared.task_id = id;
        std::deque<std::string> early;
        early.swap(shared.early_results);
        for (const std::string& message : early) finish(message);
    }

    if (!wait([] { return shared.execution.has_value(); }, limit.until)) {
        raise_timeout("The timeout of " + limit.seconds + " s passed before the task's result arrived; " +
                      delete_after_timeout(id));
    }
    std::vector<double> values;
    {
        std::lock_guard<std::mutex> guard(lock);
        values = std::move(*shared.execution);
    }
    // One number per basis state: any other count would leave outcomes out
    // or put two numbers under one key.
    const size_t outcomes = size_t{1} << qnum;
    // For 3 qubits `outcomes` is 1 << 3 = 8, so 7 or 9 values are refused. The shift needs a qnum
    // that is not negative and is below the bit width of size_t.
    if (values.size() != outcomes) {
        raise("The task's result has " + std::to_string(values.size()) + " values, but a circuit of " +
              std::to_string(qnum) + " qubits has " + std::to_string(outcomes) + " outcomes.");
    }
    return values;
}

// Returns the second half of the TimeoutError's sentence. The phase changes first, so that a late
// result or a close no longer counts for the task and the delete answer is accepted.
std::string Tesselar::delete_after_timeout(const std::string& task_id) {
    {
        std::lock_guard<std::mutex> guard(lock);
        shared.now = phase::deleting;
    }
    if (request_delete_task(task_id.c_str()) != 0) {
        // The library has no open connection (it may be counting down to a
        // reconnect): there is no close to wait for either.
        std::lock_guard<std::mutex> guard(lock);
        // Makes `disconnect` return right after its library call.
        shared.connected = false;
        return "the request to delete the task " + task_id + " on the server could not be sent.";
    }
    bool answered = false;
    try {
        answered = wait([] { return shared.delete_code.has_value(); }, clock::now() + delete_answer_limit);
    } catch (const std::runtime_error&) {
        // A failure of the session now changes nothing: the timeout is what is reported.
    }
    std::lock_guard<std::mutex> guard(lock);
    if (!answered) return "the server did not answer the request to delete the task " + task_id + ".";
    if (*shared.delete_code == 0) return "the task " + task_id + " has been deleted on the server.";
    return "the server did not delete the task " + task_id + ": " + shared.delete_message;
}

// Setting the phase to ended first keeps the close requested here from being reported as a
// failure.
void Tesselar::disconnect(const time_limit& limit) {
    bool created = false;
    bool connected = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        shared.now = phase::ended;
        created = shared.connection_created;
        connected = shared.connected;
    }
    if (!created) return;
    disconnect_from_server();
    if (!connected) return;
    const clock::time_point now = clock::now();
    auto until = now + close_limit;
    // If the limit passed 100 ms ago, the wait ends 50 ms from now; if it passed 500 ms ago,
    // std::max makes the end `now`, so the state is checked once without sleeping. With a limit 10
    // s ahead the full 1500 ms apply.
    if (limit.until && *limit.until + close_after_timeout < until) {
        until = std::max(*limit.until + close_after_timeout, now);
    }
    py::gil_scoped_release release;
    std::unique_lock<std::mutex> guard(lock);
    // Gets the full close period even when this wait is cut short, since the next `take` relies on
    // it to sit out the rest.
    closing_until = now + close_limit;
    changed.wait_until(guard, until, [] { return !shared.connected; });
}

// Runs again after a reconnect and sends the same account. The credentials are copied so that
// request_login is called without `lock`; a callback made from inside that call would otherwise
// block on a mutex its own thread holds.
void Tesselar::on_opened() {
    std::string account, password;
    {
        std::lock_guard<std::mutex> guard(lock);
        shared.connected = true;
        account = shared.account;
        password = shared.password;
    }
    write_out("Connect to server successfully!");
    if (request_login(account.c_str(), password.c_str()) != 0) {
        write_out("Tesselar::on_openedSend request-login message failed!");
    }
}

void Tesselar::on_failed() {
    // The library gave up reconnecting: the last attempt's failure says why
    // (it names the address); a cycle without one names the address alone.
    std::lock_guard<std::mutex> guard(lock);
    const std::string text =
        "Connect to server failed! " + (shared.last_failure.empty() ? shared.address : shared.last_failure);
    // Written in every phase but recorded as a failure in just two, which is why `report` is not
    // used.
    write_error(text);
    if (shared.now == phase::logging_in || shared.now == phase::task_pending) fail(text);
}

void Tesselar::on_connection_failed(const char* failure) {
    // Before the first login there is nothing to resume: a connection that
    // cannot be made is reported at once. Later, while a task is pending, the
    // library's reconnect cycle may still bring its result.
    std::lock_guard<std::mutex> guard(lock);
    shared.connected = false;
    shared.last_failure = failure != nullptr ? failure : "";
    // During a pending task the text is merely kept, for on_failed to use if the reconnecting ends
    // without success.
    if (shared.now == phase::logging_in && !shared.logged_in) report("Connect to server failed! " + shared.last_failure);
    changed.notify_all();
}

void Tesselar::on_closed() {
    write_out("The connection has been closed!");
    std::lock_guard<std::mutex> guard(lock);
    shared.connected = false;
    if (shared.now == phase::logging_in) {
        report("The connection was closed before the login was answered.");
    } else if (shared.now == phase::task_pending) {
        report(connection_ended + ".");
    }
    // Needed for the phases in which nothing is reported: `disconnect` and `take` wait for
    // `connected` to become false.
    changed.notify_all();
}

void Tesselar::on_login_response(const char* message) {
    std::lock_guard<std::mutex> guard(lock);
    // A pending task is accepted too, because a reconnect logs in again while the result is
    // awaited.
    if (shared.now != phase::logging_in && shared.now != phase::task_pending) return;
    try {
        const json response = json::parse(message);
        if (return_code_of(response) != 0) {
            report("Login failed!");
            return;
        }
        // A missing id becomes an empty string, so a later answer without one counts as a
        // different session if the first login had one.
        const std::string session_id = text_of(response, "session_id");
        if (!shared.logged_in) {
            shared.logged_in = true;
            shared.session_id = session_id;
        } else if (shared.now == phase::task_pending && session_id != shared.session_id) {
            // The task's notices go to the session that pushed it.
            report(connection_ended + ": the server did not resume the session after a reconnect.");
        }
    } catch (const std::exception& e) {
        fail(e.what());
    }
    changed.notify_all();
}

// Logging out matters just while a result is awaited; in other phases it is ignored.
void Tesselar::on_logout_response(const char*) {
    std::lock_guard<std::mutex> guard(lock);
    if (shared.now == phase::task_pending) report(connection_ended + ": the session was logged out.");
}

void Tesselar::on_push_task_response(const char* message) {
    std::lock_guard<std::mutex> guard(lock);
    if (shared.now != phase::task_pending) return;
    try {
        const json response = json::parse(message);
        const std::string task_id = text_of(response, "task_id");
        // An answer that names another task is skipped. While the id is unknown, or when the
        // answer names none, it is taken as this task's.
        if (shared.task_id && !task_id.empty() && task_id != *shared.task_id) return;
        if (return_code_of(response) != 0) {
            report("The machine is not ready for the task.");
        } else {
            // Lets on_pull_single_task_response judge later answers; no wait depends on it, so
            // nothing is notified.
            shared.task_accepted = true;
        }
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

void Tesselar::on_task_finished(const char* message) {
    std::lock_guard<std::mutex> guard(lock);
    if (shared.now != phase::task_pending) return;
    if (!shared.task_id) {
        // Once 64 notices are queued, further ones are dropped, which bounds the memory used
        // before the id is known.
        if (shared.early_results.size() < max_early_results) shared.early_results.emplace_back(message);
        return;
    }
    finish(message);
}

// Requires task_id to be set, as it is dereferenced here; both callers make sure of that.
// Malformed JSON yields a discarded value instead of an exception, fails the object test and is
// ignored.
void Tesselar::finish(const std::string& message) {
    // Only the pushed task's notice counts: after a resumed login the library
    // may report an earlier task, and a server may send others.
    const json notice = json::parse(message, nullptr, false);
    if (!notice.is_object() || text_of(notice, "task_id") != *shared.task_id) return;
    try {
        if (notice.at("task_state").get<std::string>() == "S") {
            // A missing or non-numeric list throws, and the handler below turns that into the
            // session's failure instead of leaving the wait without an answer.
            shared.execution = notice.at("task_result").at("execution").get<std::vector<double>>();
        } else {
            const std::string reason = failure_reason(notice);
            const std::string because = reason.empty() ? "" : " " + reason;
            // The console line names the task and the exception text does not, so the two are
            // issued separately rather than through `report`.
            write_error("The task " + *shared.task_id + " failed!" + because);
            fail("Task failed!" + because);
        }
    } catch (const std::exception& e) {
        fail(e.what());
    }
    changed.notify_all();
}

void Tesselar::on_pull_single_task_response(const char* message) {
    // A resumed login asks for the last accepted task: once this session's
    // task was accepted, an answer that does not report it ends the wait.
    std::lock_guard<std::mutex> guard(lock);
    if (shared.now != phase::task_pending || !shared.task_accepted) return;
    const json answer = json::parse(message, nullptr, false);
    if (!answer.is_object()) return;
    const auto code = answer.find("return_code");
    // A missing or non-numeric code counts as a refusal, just like a nonzero one.
    if (code == answer.end() || !code->is_number() || code->get<double>() != 0) {
        report(connection_ended + ": the server's answer to the query for the task is \"" +
               text_of(answer, "return_message") + "\".");
        return;
    }
    const std::string task_state = text_of(answer, "task_state");
    // A known state leaves the wait running, and "S" is no exception: the numbers are taken from a
    // finished notice, not from this answer. An absent state reads as empty and ends the wait.
    if (task_state != "W" && task_state != "R" && task_state != "S" && task_state != "F") {
        report(connection_ended + ": the server reports the task in the unknown state \"" + task_state + "\".");
    }
}

void Tesselar::on_delete_task_response(const char* message) {
    std::lock_guard<std::mutex> guard(lock);
    if (shared.now != phase::deleting) return;
    const json answer = json::parse(message, nullptr, false);
    const auto code = answer.is_object() ? answer.find("return_code") : answer.end();
    // An unreadable answer is stored as -1, so the wait for it still ends and the task is reported
    // as not deleted.
    shared.delete_code = code != answer.end() && code->is_number() ? code->get<int>() : -1;
    shared.delete_message = text_of(answer, "return_message");
    changed.notify_all();
}

}  // namespace tessel
