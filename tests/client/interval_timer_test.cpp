// The interval timer on its own: first call one interval after start, stop
// joins, and a stop from inside its own function cannot deadlock.
#include "interval_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace {

using namespace std::chrono_literals;
using tessel::interval_timer;

// Checks the delay before the first call, the rate after it, and the silence after stop.
TEST(IntervalTimer, CallsOnceAnIntervalFromOneIntervalAfterStart) {
    std::atomic<int> calls{0};
    const auto started = std::chrono::steady_clock::now();
    std::promise<std::chrono::steady_clock::time_point> first;
    interval_timer timer(50ms, [&] {
        // fetch_add returns the old count, so the promise is set in the first call alone; setting
        // it again would throw.
        if (calls.fetch_add(1) == 0) {
            first.set_value(std::chrono::steady_clock::now());
        }
    });
    timer.start();
    timer.start();  // already running: no second thread
    EXPECT_GE(first.get_future().get() - started, 50ms);
    // With calls at 50, 100 and so on up to 300 ms, about six are due. The bounds allow for a slow
    // machine, while a second thread would give about twelve.
    std::this_thread::sleep_for(280ms);
    timer.stop();
    const int counted = calls.load();
    EXPECT_GE(counted, 3);
    EXPECT_LE(counted, 7);
    std::this_thread::sleep_for(120ms);
    EXPECT_EQ(calls.load(), counted) << "no call after stop returned";
    EXPECT_FALSE(timer.running());
}

TEST(IntervalTimer, StopFromItsOwnFunctionEndsTheTimerWithoutDeadlock) {
    std::atomic<int> calls{0};
    // The function needs the timer's address before the timer exists, so the pointer is filled in
    // before start.
    interval_timer* self = nullptr;
    interval_timer timer(10ms, [&] {
        calls.fetch_add(1);
        self->stop();
    });
    self = &timer;
    timer.start();
    std::this_thread::sleep_for(100ms);
    // Ten calls would fit into this time; the stop inside the first must prevent the rest.
    EXPECT_EQ(calls.load(), 1);
    EXPECT_FALSE(timer.running());
    timer.start();  // and it can start again
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(calls.load(), 2);
}

TEST(IntervalTimer, ARestartFromItsOwnFunctionKeepsItRunning) {
    std::atomic<int> calls{0};
    interval_timer* self = nullptr;
    interval_timer timer(10ms, [&] {
        calls.fetch_add(1);
        self->stop();
        self->start();
    });
    self = &timer;
    timer.start();
    std::this_thread::sleep_for(150ms);
    // Stopping from outside joins the thread before the variables that the function uses go away.
    timer.stop();
    EXPECT_GE(calls.load(), 3);
}

TEST(IntervalTimer, StopWaitsForACallInProgress) {
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    interval_timer timer(1ms, [&] {
        inside = true;
        std::this_thread::sleep_for(100ms);
        finished = true;
    });
    timer.start();
    // Without this wait, stop could come before the call begins and prove nothing.
    while (!inside) {
        std::this_thread::yield();
    }
    timer.stop();
    EXPECT_TRUE(finished.load());
}

}  // namespace
