// Calls a function on its own thread once per interval, the first call one
// interval after start.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tessel {

class interval_timer {
public:
    interval_timer(std::chrono::milliseconds interval, std::function<void()> function);
    ~interval_timer();

    interval_timer(const interval_timer&) = delete;
    interval_timer& operator=(const interval_timer&) = delete;

    // Starting a running timer does nothing.
    void start();
    // Stopping joins the timer's thread. Called from inside the timer's own
    // function it cannot join: the thread is left to end once that call
    // returns, and a start from there begins a new thread.
    void stop();
    bool running() const;

private:
    // Shared with the thread, so that a thread left to end on its own never
    // outlives what it touches.
    struct shared_state {
        std::mutex mutex;
        std::condition_variable wake;
        bool running = false;
        unsigned generation = 0;  // each start begins a new generation; older threads end
    };

    static void run(std::shared_ptr<shared_state> state, unsigned generation, std::chrono::milliseconds interval,
                    std::function<void()> function);
    static void retire(std::thread thread);

    std::chrono::milliseconds interval_;
    std::function<void()> function_;
    std::thread thread_;
    std::shared_ptr<shared_state> state_;
};

}  // namespace tessel
