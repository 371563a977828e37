// A program may return from main, or call exit, while the client's threads
// are busy: reconnecting, counting down, or waiting for a handshake. The
// library stops them before any static object that they use is destroyed;
// under the sanitizers a use during static destruction would end the child
// with an error. The test runs children that end at many moments of those
// phases and expects every one to exit cleanly.
#include "TesselInterface.h"

#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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
                const std::string milliseconds = std::to_string(moment);
                std::vector<std::string> arguments = {argv[0], "child", scenario, milliseconds, how};
                std::vector<char*> pointers;
                for (std::string& argument : arguments) pointers.push_back(argument.data());
                pointers.push_back(nullptr);
                pid_t pid = 0;
                if (posix_spawn(&pid, argv[0], nullptr, nullptr, pointers.data(), environ) != 0) {
                    std::perror("posix_spawn");
                    return 2;
                }
                int status = 0;
                ::waitpid(pid, &status, 0);
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                    std::fprintf(stderr, "the child (%s, %s after %d ms) ended with status %d\n", scenario, how,
                                 moment, status);
                    ++failures;
                }
            }
        }
    }
    std::printf("%d of %zu children failed\n", failures, 2 * 2 * sizeof moments / sizeof moments[0]);
    return failures == 0 ? 0 : 1;
}
