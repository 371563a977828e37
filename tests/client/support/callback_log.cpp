/*
 * Turns the client library's callbacks into a log that tests can read, count and wait on. Each
 * generated slot function hands its own name to record, which runs the action set for that slot,
 * appends the call and wakes the waiting tests. One mutex guards both the log and the actions.
 * Nothing clears the log, so occurrences are counted from the start of the process.
 */
#include "callback_log.h"

#include "TesselInterface.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace client_test {
namespace {

std::mutex mutex;
std::condition_variable recorded;
std::vector<callback_call> calls;
std::map<std::string, std::function<void(const char*)>> actions;

// Logs the call once its action, if any, has returned (or thrown), so that a
// test that saw the call also sees what the action did.
void record(const char* slot, const char* text) {
    // The action is copied out so that it runs without the lock. It may then use the functions of
    // this log, which take the same mutex, and it stays alive if another thread replaces it
    // meanwhile.
    std::function<void(const char*)> action;
    {
        std::lock_guard<std::mutex> guard(mutex);
        const auto found = actions.find(slot);
        if (found != actions.end()) {
            action = found->second;
        }
    }
    // The text is copied when this object is built, before the action runs, and a null text is
    // logged as an empty string. The action itself still gets the original pointer, null for the
    // event slots.
    struct log_on_exit {
        callback_call call;
        ~log_on_exit() {
            {
                std::lock_guard<std::mutex> guard(mutex);
                calls.push_back(std::move(call));
            }
            recorded.notify_all();
        }
    } logged{{slot, text != nullptr ? text : "", std::this_thread::get_id()}};
    if (action) {
        action(text);
    }
}

// One C function per slot: the library's callbacks carry no context.
#define CLIENT_TEST_EVENT(slot) \
    void slot() { record(#slot, nullptr); }
// The slot name becomes both the function's name and the logged string, so the names that tests
// pass must match it exactly.
#define CLIENT_TEST_MESSAGE(slot) \
    void slot(const char* text) { record(#slot, text); }

namespace slots {
CLIENT_TEST_EVENT(on_opened)
CLIENT_TEST_EVENT(on_failed)
CLIENT_TEST_EVENT(on_closed)
CLIENT_TEST_MESSAGE(login_response)
CLIENT_TEST_MESSAGE(logout_response)
CLIENT_TEST_MESSAGE(push_task_response)
CLIENT_TEST_MESSAGE(task_started_post)
CLIENT_TEST_MESSAGE(task_finished_post)
CLIENT_TEST_MESSAGE(emit_pulse_response)
CLIENT_TEST_MESSAGE(emit_pulse_finished_post)
CLIENT_TEST_MESSAGE(pull_tasks_response)
CLIENT_TEST_MESSAGE(delete_task_response)
CLIENT_TEST_MESSAGE(get_number_of_task_records_response)
CLIENT_TEST_MESSAGE(get_task_queue_info_response)
CLIENT_TEST_MESSAGE(external_msg)
CLIENT_TEST_MESSAGE(connection_failed)
CLIENT_TEST_MESSAGE(pull_single_task_response)
}  // namespace slots

}  // namespace

void record_all_callbacks() {
    set_on_opened_callback(slots::on_opened);
    set_on_failed_callback(slots::on_failed);
    set_on_closed_callback(slots::on_closed);
    set_login_response_callback(slots::login_response);
    set_logout_response_callback(slots::logout_response);
    set_push_task_response_callback(slots::push_task_response);
    set_task_started_post_callback(slots::task_started_post);
    set_task_finished_post_callback(slots::task_finished_post);
    // The setter is spelled differently from its slot; tests look for emit_pulse_response.
    set_emit_pluse_response_callback(slots::emit_pulse_response);
    set_emit_pulse_finished_post_callback(slots::emit_pulse_finished_post);
    set_pull_tasks_response_callback(slots::pull_tasks_response);
    set_delete_task_response_callback(slots::delete_task_response);
    set_get_number_of_task_records_response_callback(slots::get_number_of_task_records_response);
    set_get_task_queue_info_response_callback(slots::get_task_queue_info_response);
    set_external_msg_callback(slots::external_msg);
    set_connection_failed_callback(slots::connection_failed);
    set_pull_single_task_response_callback(slots::pull_single_task_response);
}

// A later action replaces the earlier one for the slot, and an empty function turns it off.
void set_callback_action(const std::string& slot, std::function<void(const char*)> action) {
    std::lock_guard<std::mutex> guard(mutex);
    actions[slot] = std::move(action);
}

std::vector<callback_call> callback_calls() {
    std::lock_guard<std::mutex> guard(mutex);
    return calls;
}

std::vector<callback_call> callback_calls(const std::string& slot) {
    std::vector<callback_call> matching;
    // Works on a copy and takes no lock here: callback_calls() locks the mutex itself, and locking
    // it twice on one thread would deadlock.
    for (const callback_call& call : callback_calls()) {
        if (call.slot == slot) {
            matching.push_back(call);
        }
    }
    return matching;
}

std::size_t callback_count(const std::string& slot) {
    return callback_calls(slot).size();
}

std::optional<callback_call> wait_for_callback(const std::string& slot, std::size_t occurrence,
                                               std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    std::optional<callback_call> found;
    // The log is searched from its start at each wake-up, so a call logged earlier counts at once.
    // With login_response, on_closed, login_response on record, occurrence 2 yields the third
    // entry.
    recorded.wait_for(lock, timeout, [&] {
        std::size_t seen = 0;
        for (const callback_call& call : calls) {
            if (call.slot == slot && ++seen == occurrence) {
                found = call;
                return true;
            }
        }
        return false;
    });
    return found;
}

}  // namespace client_test
