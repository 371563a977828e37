// Records every callback of the client library: which slot, the text it was
// given (copied during the call) and the thread it ran on. Tests may attach
// an action to a slot; it runs inside the callback, before the call is logged.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace client_test {

struct callback_call {
    std::string slot;  // "on_opened", "login_response", ... as the library names its slots
    std::string text;  // empty for the three event callbacks
    std::thread::id thread;
};

// Registers a recording function in all seventeen slots.
void record_all_callbacks();

// Runs inside the callback of that slot, on the library's thread.
void set_callback_action(const std::string& slot, std::function<void(const char* text)> action);

std::vector<callback_call> callback_calls();
std::vector<callback_call> callback_calls(const std::string& slot);
std::size_t callback_count(const std::string& slot);
// The `occurrence`-th call (from 1) of that slot, or nothing on time-out.
std::optional<callback_call> wait_for_callback(const std::string& slot, std::size_t occurrence = 1,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace client_test
