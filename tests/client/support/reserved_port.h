// A loopback port that the test owns: its socket stays bound, so no other
// program (a user's task server on the default port, another test) can take
// the port meanwhile. It does not listen, and every connection to it is
// refused, until `listen` makes it accept connections that nothing answers.
#pragma once

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace client_test {

class reserved_port {
public:
    reserved_port() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "cannot bind a loopback port";
        }
        port_ = ntohs(address.sin_port);
    }
    ~reserved_port() {
        if (fd_ >= 0) ::close(fd_);
    }
    reserved_port(const reserved_port&) = delete;
    reserved_port& operator=(const reserved_port&) = delete;

    unsigned short number() const { return port_; }

    // From now on the port accepts connections, which nothing answers.
    void listen() {
        if (::listen(fd_, 4) != 0) ADD_FAILURE() << "cannot listen";
    }

private:
    int fd_ = -1;
    unsigned short port_ = 0;
};

}  // namespace client_test
