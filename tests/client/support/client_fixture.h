// The fixture of the client tests: one test per process, every callback
// recorded, a local task server, and the login that the NMR backend does
// (request_login from inside on_opened).
#pragma once

#include "TesselInterface.h"
#include "callback_log.h"
#include "console_tap.h"
#include "task_server_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace client_test {

using namespace std::chrono_literals;

inline nlohmann::json parse(const std::string& text) {
    return nlohmann::json::parse(text, nullptr, false);
}

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int tests_in_this_process = 0;
        ASSERT_EQ(++tests_in_this_process, 1)
            << "the client is a process-wide instance: run one test per process (ctest does, or --gtest_filter)";
        record_all_callbacks();
    }

    // Starts the server with these extra options.
    task_server_process& start_server(std::vector<std::string> options = {}) {
        server_ = std::make_unique<task_server_process>(std::move(options));
        return *server_;
    }
    task_server_process& server() { return *server_; }

    // Logs in from on_opened on every open, as the NMR backend does.
    static void login_when_opened(const char* account = "alice", const char* password = "secret") {
        const std::string name = account;
        const std::string secret = password;
        set_callback_action("on_opened", [name, secret](const char*) {
            EXPECT_EQ(request_login(name.c_str(), secret.c_str()), 0);
        });
    }

    // Connects to the server, logs in and returns the session id.
    std::string connect_and_login() {
        login_when_opened();
        EXPECT_GE(connect_to_server("127.0.0.1", server().port()), 0);
        const auto response = wait_for_callback("login_response");
        if (!response) {
            ADD_FAILURE() << "no login response";
            return {};
        }
        const nlohmann::json message = parse(response->text);
        EXPECT_EQ(message.value("return_code", -1), 0) << response->text;
        return message.value("session_id", "");
    }

private:
    std::unique_ptr<task_server_process> server_;
};

}  // namespace client_test
