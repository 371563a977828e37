/*
 * Runs the Python task server as a child process and lets tests command it and see what it
 * reports. Commands go to its standard input and events come back on its standard output, both as
 * lines of JSON. A reader thread sorts the events into the port, the received frames and a count
 * of answers, all under mutex_, and wakes the tests that wait for them. The constructor waits for
 * the port; the destructor ends the input, joins the reader and then collects the child.
 */
#include "task_server_process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace client_test {
namespace {

constexpr auto start_timeout = std::chrono::seconds(20);

// The server package runs from the source tree without the rest of the tessel
// package (whose import needs the built extension module).
std::string server_pythonpath() {
    // The source tree comes first and so wins over entries of an existing PYTHONPATH, which are
    // kept behind it.
    std::string path = std::string(TESSEL_SOURCE_DIR) + "/python/tessel";
    if (const char* existing = std::getenv("PYTHONPATH")) {
        path += std::string(":") + existing;
    }
    return "PYTHONPATH=" + path;
}

// Gives an empty string for text that is not JSON, is not an object or has no msg_id string, so
// such a frame is still recorded but matches no named request.
std::string msg_id_of(const std::string& text) {
    const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (message.is_object() && message.contains("msg_id") && message["msg_id"].is_string()) {
        return message["msg_id"].get<std::string>();
    }
    return {};
}

}  // namespace

task_server_process::task_server_process(std::vector<std::string> options) {
    // A fixed result by default; a later --execution in `options` wins.
    std::vector<std::string> arguments = {"/usr/bin/python3", "-m", "taskserver", "--control", "--port", "0",
                                          "--user", "alice:secret", "--execution", "[0.5, 0, 0, 0.5]"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    // The pointers lead into the strings of arguments, which must not change from here until the
    // spawn. The list ends with a null pointer, as posix_spawn requires.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // Both names are 11 characters long with the equals sign. PYTHONPATH is left out because a
        // new value is added below, and the child runs without the test's preloaded libraries.
        if (std::strncmp(*entry, "PYTHONPATH=", 11) != 0 && std::strncmp(*entry, "LD_PRELOAD=", 11) != 0) {
            environment.emplace_back(*entry);
        }
    }
    environment.push_back(server_pythonpath());
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    int to_server[2];
    int from_server[2];
    // With close-on-exec the child keeps only the copies made on descriptors 0 and 1. If it also
    // held the write end of its own input, closing commands_ would never give it an end of input.
    if (::pipe2(to_server, O_CLOEXEC) != 0 || ::pipe2(from_server, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_server[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_server[1], STDOUT_FILENO);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The child's pipe ends are closed here even if the spawn failed. If the parent kept the write
    // end of the event pipe, the reader would never see its end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_server[0]);
    ::close(from_server[1]);
    // posix_spawn returns the error number instead of setting errno.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start the task server: " << std::strerror(spawned);
        pid_ = -1;
        ::close(to_server[1]);
        ::close(from_server[0]);
        return;
    }
    commands_ = ::fdopen(to_server[1], "w");
    events_fd_ = from_server[0];
    reader_ = std::thread(&task_server_process::read_events, this);

    // A server that ends early also stops the wait, so a failed start does not take the full
    // time-out; the port then tells the two outcomes apart.
    const bool listening = wait([&] { return port_ != 0 || ended_; }, start_timeout);
    if (!listening || port_ == 0) {
        ADD_FAILURE() << "the task server did not start";
    }
}

// The order matters: the end of input ends the server, which closes its output, which lets the
// reader finish. Waiting for the reader or the child before closing the input would block.
task_server_process::~task_server_process() {
    if (commands_ != nullptr) {
        std::fclose(commands_);  // end of input ends the server
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    if (pid_ > 0) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

void task_server_process::read_events() {
    // Holds the unfinished last line between reads. If a read ends in the middle of an event, the
    // rest is appended by the next one before the line is parsed.
    std::string pending;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(events_fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t line_end;
        while ((line_end = pending.find('\n')) != std::string::npos) {
            nlohmann::json event = nlohmann::json::parse(pending.substr(0, line_end), nullptr, false);
            pending.erase(0, line_end + 1);
            // Lines that are not JSON objects are skipped; the parse reports bad text by its
            // result and does not throw.
            if (!event.is_object()) {
                continue;
            }
            std::lock_guard<std::mutex> guard(mutex_);
            const std::string name = event.value("event", "");
            if (name == "listening") {
                port_ = event["port"].get<unsigned short>();
            } else if (name == "received") {
                const std::string text = event["text"].get<std::string>();
                frames_.push_back({event["time"].get<double>(), event["connection"].get<int>(), text, msg_id_of(text)});
            } else if (name == "done" || name == "error") {
                ++answers_;
            }
            // Moved only after its fields have been read. The lock is still held, so a waiter sees
            // the event together with the frame or count taken from it.
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
    }
    ::close(events_fd_);
    {
        // Set after the last event is stored, so whoever sees ended_ also sees everything the
        // server reported.
        std::lock_guard<std::mutex> guard(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
}

// The condition runs with mutex_ held. It has to read the members directly, since calling
// received() from it would lock the mutex a second time.
bool task_server_process::wait(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, ready);
}

// Answers are counted and not matched to their commands, so commands must be sent one at a time.
void task_server_process::command(const nlohmann::json& command) {
    ASSERT_NE(commands_, nullptr);
    std::size_t answered;
    std::size_t first_new_event;
    {
        // Both marks are taken before sending, or a quick answer would pass for an old one. With 3
        // answers on record, the wait needs a fourth.
        std::lock_guard<std::mutex> guard(mutex_);
        answered = answers_;
        first_new_event = events_.size();
    }
    const std::string line = command.dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), commands_);
    std::fflush(commands_);
    ASSERT_TRUE(wait([&] { return answers_ > answered || ended_; }, start_timeout))
        << "no answer to " << command.value("command", "");
    std::lock_guard<std::mutex> guard(mutex_);
    // Searches only what arrived since the command, so an error from an earlier one is not
    // reported again.
    for (std::size_t i = first_new_event; i < events_.size(); ++i) {
        ASSERT_NE(events_[i].value("event", ""), "error") << events_[i].dump();
    }
}

std::vector<received_frame> task_server_process::received() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return frames_;
}

std::vector<received_frame> task_server_process::received(const std::string& msg_id) const {
    std::vector<received_frame> matching;
    for (const received_frame& frame : received()) {
        if (frame.msg_id == msg_id) {
            matching.push_back(frame);
        }
    }
    return matching;
}

received_frame task_server_process::wait_for_request(const std::string& msg_id, std::size_t occurrence,
                                                     std::chrono::milliseconds timeout) {
    std::vector<received_frame> matching;
    const auto enough = [&] {
        // The list is rebuilt at each wake-up; without the clear, earlier matches would be counted
        // twice.
        matching.clear();
        for (const received_frame& frame : frames_) {
            if (frame.msg_id == msg_id) {
                matching.push_back(frame);
            }
        }
        return matching.size() >= occurrence;
    };
    if (!wait(enough, timeout)) {
        ADD_FAILURE() << "the server did not receive " << msg_id << " #" << occurrence;
        return {0.0, -1, "", ""};
    }
    // Occurrences count from 1, so 0 is not a valid argument. No lock is needed, as the frames are
    // copies.
    return matching[occurrence - 1];
}

// Events from before the call count as well. The matcher runs under mutex_ and must not call
// methods of this object that lock it.
bool task_server_process::wait_for_event(const std::function<bool(const nlohmann::json&)>& matches,
                                         std::chrono::milliseconds timeout) {
    return wait(
        [&] {
            for (const nlohmann::json& event : events_) {
                if (matches(event)) {
                    return true;
                }
            }
            return false;
        },
        timeout);
}

}  // namespace client_test
