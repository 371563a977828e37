/*
 * Runs a function repeatedly on a worker thread that start creates and stop ends. Both change the
 * running flag under the shared mutex, then pass the old thread to retire once the mutex is free.
 * The worker sleeps in run until its deadline, or until it finds that its own generation has
 * ended.
 */
#include "interval_timer.h"

#include "console.h"

#include <utility>

namespace tessel {

interval_timer::interval_timer(std::chrono::milliseconds interval, std::function<void()> function)
    : interval_(interval), function_(std::move(function)), state_(std::make_shared<shared_state>()) {}

interval_timer::~interval_timer() {
    stop();
}

void interval_timer::start() {
    std::thread previous;
    {
        std::lock_guard<std::mutex> guard(state_->mutex);
        if (state_->running) {
            return;
        }
        state_->running = true;
        const unsigned generation = ++state_->generation;
        previous = std::move(thread_);
        // The thread gets its own copies of the function and the state pointer, not this, so it
        // can outlast the timer object.
        thread_ = std::thread(run, state_, generation, interval_, function_);
    }
    retire(std::move(previous));
}

void interval_timer::stop() {
    std::thread previous;
    {
        std::lock_guard<std::mutex> guard(state_->mutex);
        if (!state_->running) {
            return;
        }
        state_->running = false;
        previous = std::move(thread_);
    }
    state_->wake.notify_all();
    // The mutex must be free here: a thread being joined locks it again before it can see that it
    // has ended.
    retire(std::move(previous));
}

bool interval_timer::running() const {
    std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->running;
}

void interval_timer::retire(std::thread thread) {
    if (!thread.joinable()) {
        return;
    }
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();  // ends when the current call returns
    } else {
        thread.join();
    }
}

void interval_timer::run(std::shared_ptr<shared_state> state, unsigned generation, std::chrono::milliseconds interval,
                         std::function<void()> function) {
    std::unique_lock<std::mutex> lock(state->mutex);
    // A stop and start from inside the function leave running true again; only the generation, say
    // 1 against 2, then ends the old thread.
    const auto ended = [&] { return !state->running || state->generation != generation; };
    for (;;) {
        // Taken after the previous call returned, so a 100 ms interval and a 30 ms function give
        // calls about 130 ms apart.
        const auto deadline = std::chrono::steady_clock::now() + interval;
        if (state->wake.wait_until(lock, deadline, ended)) {
            return;
        }
        lock.unlock();
        console::report_errors("> Timer error", function);
        lock.lock();
        if (ended()) {
            return;
        }
    }
}

}  // namespace tessel
