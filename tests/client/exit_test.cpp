// A program may return from main, or call exit, while the client's threads
// are busy: reconnecting, counting down, or waiting for a handshake. The
// library stops them before any static object that they use is destroyed;
// under the sanitizers a use during static destruction would end the child
// with an error, or at least leave a report on its standard error (a report
// from a thread that the exit outran does not always change the exit
// status). The test runs children that end at many moments of those phases
// and expects every one to exit cleanly, without any report.
#include "TesselInterface.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// A loopback socket bound to a free port; listening when `listen_on` is set.
int loopback_socket(bool listen_on, unsigned short& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        (listen_on && ::listen(fd, 4) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("socket");
        std::exit(2);
    }
    port = ntohs(address.sin_port);
    return fd;
}

void quiet_callback(void) {}

const char* const sanitizer_reports[] = {"ERROR: AddressSanitizer", "runtime error:", "WARNING: ThreadSanitizer",
                                         "ERROR: LeakSanitizer"};

// Runs the child with its standard error in a file; its exit status, and
// whether that standard error (copied to this one) holds a sanitizer report.
bool child_ended_cleanly(const std::vector<std::string>& arguments) {
    FILE* errors = std::tmpfile();
    if (errors == nullptr) {
        std::perror("tmpfile");
        std::exit(2);
    }
    std::vector<char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fileno(errors), STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "posix_spawn: %s\n", std::strerror(spawned));
        std::exit(2);
    }
    // A child that hangs in its exit fails too.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            std::fputs("the child hung\n", stderr);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string text;
    std::rewind(errors);
    std::array<char, 4096> buffer;
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), errors)) > 0;) text.append(buffer.data(), got);
    std::fclose(errors);
    std::fputs(text.c_str(), stderr);
    bool reported = false;
    for (const char* report : sanitizer_reports) reported = reported || text.find(report) != std::string::npos;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && !reported;
}

// The child: connects, lets the client work for `milliseconds`, then ends
// the process the way `how` says.
int child(const std::string& scenario, int milliseconds, const std::string& how) {
    unsigned short port = 0;
    const int fd = loopback_socket(scenario == "stalled", port);
    if (scenario == "refused") {
        ::close(fd);  // nothing listens: failed attempts and the reconnect cycle
    }                 // "stalled": the TCP connection is taken, the handshake never answered
    set_on_failed_callback(quiet_callback);
    connect_to_server("127.0.0.1", port);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    if (how == "exit") {
        std::exit(0);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "child") {
        return child(argv[2], std::atoi(argv[3]), argv[4]);
    }
    // In the test build the countdown is 3 ticks of 100 ms: these moments
    // fall on the first attempt, the countdown and the later attempts.
    const int moments[] = {0, 1, 3, 10, 60, 105, 150, 230, 330, 420, 470, 520, 640, 900, 1300};
    int failures = 0;
    for (const char* scenario : {"refused", "stalled"}) {
        for (const char* how : {"return", "exit"}) {
            for (int moment : moments) {
                if (!child_ended_cleanly({argv[0], "child", scenario, std::to_string(moment), how})) {
                    std::fprintf(stderr, "the child (%s, %s after %d ms) did not end cleanly\n", scenario, how,
                                 moment);
                    ++failures;
                }
            }
        }
    }
    std::printf("%d of %zu children failed\n", failures, 2 * 2 * sizeof moments / sizeof moments[0]);
    return failures == 0 ? 0 : 1;
}
