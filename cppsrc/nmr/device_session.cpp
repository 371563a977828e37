#include "nmr/device_session.h"

#include <pybind11/pybind11.h>

#include <TesselInterface.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace tessel {

namespace py = pybind11;

std::string Tesselar::login_account;
std::string Tesselar::login_password;
std::atomic<bool> Tesselar::logged_in{false};
std::atomic<bool> Tesselar::task_pending{false};
std::atomic<bool> Tesselar::task_accepted{false};
std::atomic<bool> Tesselar::connected{false};
std::mutex Tesselar::lock;
std::vector<double> Tesselar::task_execution;
std::optional<std::string> Tesselar::failure;

namespace {

void write_out(const std::string& text) { std::cout << text << std::endl; }
void write_error(const std::string& text) { std::cerr << text << std::endl; }

[[noreturn]] void raise(const std::string& text) {
    write_error(text);
    throw std::runtime_error(text);
}

int return_code_of(const nlohmann::json& message) { return message.at("return_code").get<int>(); }

bool is_msg_id(const std::string& name) {
    static const std::string key = "msg_id";
    return name.size() == key.size() && std::equal(name.begin(), name.end(), key.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// Whether the message answers the single-task query that a login resuming
// the stored session sends. Like the client library, this finds "msg_id"
// whatever the case of the member's name.
bool is_resume_answer(const nlohmann::json& message) {
    if (!message.is_object()) return false;
    for (const auto& [name, value] : message.items()) {
        if (is_msg_id(name) && value.is_string()) return value.get<std::string>() == "pull_single_task_response";
    }
    return false;
}

}  // namespace

void Tesselar::fail(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock);
    if (!failure) failure = text;
}

void Tesselar::raise_failure_if_any() {
    std::optional<std::string> text;
    {
        std::lock_guard<std::mutex> guard(lock);
        text.swap(failure);
    }
    if (text) throw std::runtime_error(*text);
}

template <typename Done>
bool Tesselar::wait(Done done, int polls) {
    for (int poll = 0; polls == 0 || poll < polls; ++poll) {
        raise_failure_if_any();
        if (done()) return true;
        {
            py::gil_scoped_release release;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        // Ctrl-C and other signals end the wait with their Python exception.
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
    return false;
}

void Tesselar::connect_and_login(const std::string& host, unsigned short port, const std::string& account,
                                 const std::string& password) {
    set_on_closed_callback(&Tesselar::on_closed);
    set_on_failed_callback(&Tesselar::on_failed);
    set_on_opened_callback(&Tesselar::on_opened);
    set_login_response_callback(&Tesselar::on_login_response);
    set_push_task_response_callback(&Tesselar::on_push_task_response);
    set_task_finished_post_callback(&Tesselar::on_task_finished);

    {
        std::lock_guard<std::mutex> guard(lock);
        failure.reset();  // whatever an earlier session left behind
        login_account = account;
        login_password = password;
    }
    logged_in = false;
    // A failed session's task stays pending until its connection's close is
    // reported, which can come after this session has logged in.
    task_pending = false;
    connect_to_server(host.c_str(), port);

    if (!wait([] { return logged_in.load(); }, 20)) raise("Login timeout!");
}

std::vector<double> Tesselar::push_and_wait(const std::string& task_name, const std::string& task_desc,
                                            const std::string& payload, int qnum) {
    task_accepted = false;
    task_pending = true;
    if (qnum > 3) raise("Currently the quantum computer supports no more than 3 qubits.");
    {
        std::lock_guard<std::mutex> guard(lock);
        task_execution.clear();
    }
    if (push_task_request(task_name.c_str(), task_desc.c_str(), payload.c_str(), qnum) == -1) {
        raise("Sending message failed! Please check your network and try again later.");
    }
    wait([] { return !task_pending.load(std::memory_order_acquire); }, 0);
    disconnect_from_server();
    {
        py::gil_scoped_release release;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::lock_guard<std::mutex> guard(lock);
    return task_execution;
}

void Tesselar::disconnect_after_failure() {
    disconnect_from_server();
    py::gil_scoped_release release;
    for (int poll = 0; poll < 100 && connected.load(); ++poll) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void Tesselar::on_opened() {
    connected = true;
    write_out("Connect to server successfully!");
    std::string account, password;
    {
        std::lock_guard<std::mutex> guard(lock);
        account = login_account;
        password = login_password;
    }
    if (request_login(account.c_str(), password.c_str()) != 0) {
        write_out("Tesselar::on_openedSend request-login message failed!");
    }
}

void Tesselar::on_failed() {
    write_error("Connect to server failed!");
    fail("Connect to server failed!");
}

void Tesselar::on_closed() {
    write_out("The connection has been closed!");
    task_pending.store(false, std::memory_order_release);
    connected = false;
}

bool Tesselar::succeeded(const char* message, const std::string& failure_text) {
    try {
        if (return_code_of(nlohmann::json::parse(message)) == 0) return true;
        write_error(failure_text);
        fail(failure_text);
    } catch (const std::exception& e) {
        fail(e.what());
    }
    return false;
}

void Tesselar::on_login_response(const char* message) {
    if (succeeded(message, "Login failed!")) logged_in = true;
}

void Tesselar::on_push_task_response(const char* message) {
    if (succeeded(message, "The machine is not ready for the task.")) task_accepted = true;
}

void Tesselar::on_task_finished(const char* message) {
    // A login that resumes the stored session is answered with the state of
    // the task that an earlier execute pushed last; taking that answer would
    // end this session with the other task's result or failure. So it is
    // dropped when no task is pending, and when it comes before the server
    // accepted this session's task: the server answers in order, and only
    // the query of a login after that, on a reconnect, asks about this task.
    if (!task_pending.load(std::memory_order_acquire)) return;
    try {
        const auto json = nlohmann::json::parse(message);
        if (is_resume_answer(json) && !task_accepted.load(std::memory_order_acquire)) return;
        {
            std::lock_guard<std::mutex> guard(lock);
            task_execution.clear();
        }
        if (json.at("task_state").get<std::string>() == "S") {
            auto numbers = json.at("task_result").at("execution").get<std::vector<double>>();
            {
                std::lock_guard<std::mutex> guard(lock);
                task_execution = std::move(numbers);
            }
            task_pending.store(false, std::memory_order_release);
        } else {
            write_error("The task " + json.at("task_id").get<std::string>() + " failed!");
            fail("Task failed!");
        }
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

}  // namespace tessel
