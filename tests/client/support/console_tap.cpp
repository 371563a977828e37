/*
 * Replaces descriptors 1 and 2 with pipes, whose reader threads pass the bytes on to the original
 * descriptors and keep a copy with arrival times. Working on descriptors catches stdio output and
 * direct writes alike. The queries search the whole text kept since installation, under one mutex,
 * and each new chunk wakes the waiters. Finishing restores the descriptors and joins the readers.
 */
#include "console_tap.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#define CLIENT_TEST_SANITIZED 1
#endif

namespace client_test {
namespace {

// One per successful read, so a piece may hold several lines or only part of one.
struct piece {
    std::size_t end;  // offset just after the piece in the stream's text
    clock::time_point arrived;
};

struct tee {
    // Stays -1 if the tap could not be installed, which finish_console_tap checks.
    int original = -1;
    int read_end = -1;
    std::string text;
    std::vector<piece> pieces;
    std::thread reader;
};

std::mutex mutex;
std::condition_variable grown;
tee tees[2];

tee& of(stream which) {
    return tees[which == stream::out ? 0 : 1];
}

void forward(tee& t) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(t.read_end, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        // A write may take fewer bytes than offered, so the loop goes on from where it stopped.
        for (ssize_t written = 0; written < got;) {
            const ssize_t n = ::write(t.original, buffer + written, static_cast<std::size_t>(got - written));
            if (n <= 0) {
                break;
            }
            written += n;
        }
        {
            std::lock_guard<std::mutex> guard(mutex);
            t.text.append(buffer, static_cast<std::size_t>(got));
            t.pieces.push_back({t.text.size(), clock::now()});
        }
        grown.notify_all();
    }
    ::close(t.read_end);
}

void install(tee& t, int fd) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        std::perror("console tap");
        return;
    }
    // Asking for 3 or above keeps the copy off the standard descriptors. It must be made before
    // dup2 replaces fd.
    t.original = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    t.read_end = ends[0];
    ::dup2(ends[1], fd);
    ::close(ends[1]);
    t.reader = std::thread(forward, std::ref(t));
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". The needle must not be empty,
// or the search would never advance.
std::size_t count_in(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

}  // namespace

void install_console_tap() {
    // Text buffered before the tap goes straight to the terminal and is not recorded.
    std::fflush(nullptr);
    install(tees[0], STDOUT_FILENO);
    install(tees[1], STDERR_FILENO);
#ifdef CLIENT_TEST_SANITIZED
    // A sanitizer report goes straight to the terminal, even if the process
    // dies before the tee forwards it.
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::uintptr_t>(tees[1].original)));
#endif
}

void finish_console_tap() {
    // Flushed while the pipes are still in place, so that the last buffered text is recorded too.
    // A child process that inherited descriptor 1 or 2 must have ended by now, or its copy keeps
    // the pipe open and the join below waits for it.
    std::fflush(nullptr);
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        tee& t = tees[fd == STDOUT_FILENO ? 0 : 1];
        if (t.original < 0) {
            continue;
        }
        ::dup2(t.original, fd);  // closes the pipe's last write end: the reader sees its end
        t.reader.join();
    }
}

std::string console_text(stream which) {
    std::lock_guard<std::mutex> guard(mutex);
    return of(which).text;
}

std::size_t console_count(stream which, const std::string& needle) {
    std::lock_guard<std::mutex> guard(mutex);
    return count_in(of(which).text, needle);
}

bool wait_for_console(stream which, const std::string& needle, std::chrono::milliseconds timeout,
                      std::size_t occurrences) {
    std::unique_lock<std::mutex> lock(mutex);
    return grown.wait_for(lock, timeout, [&] { return count_in(of(which).text, needle) >= occurrences; });
}

bool settle_console(stream which) {
    static const std::string mark = "(console tap mark)\n";
    // Earlier calls leave their marks in the text, so only one mark more than before proves that
    // this one arrived.
    const std::size_t marks = console_count(which, mark);
    // Buffered text has to go out first, because the mark is written directly to the descriptor
    // and would overtake it.
    std::fflush(nullptr);
    const int fd = which == stream::out ? STDOUT_FILENO : STDERR_FILENO;
    if (::write(fd, mark.data(), mark.size()) != static_cast<ssize_t>(mark.size())) {
        return false;
    }
    return wait_for_console(which, mark, std::chrono::seconds(5), marks + 1);
}

std::optional<clock::time_point> console_time_of(stream which, const std::string& needle, std::size_t from) {
    std::lock_guard<std::mutex> guard(mutex);
    const tee& t = of(which);
    const std::size_t at = t.text.find(needle, from);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    for (const piece& p : t.pieces) {
        // Picks the piece that holds the first character of the match. With pieces ending at 10
        // and 15, a match at offset 10 belongs to the second.
        if (p.end > at) {
            return p.arrived;
        }
    }
    return std::nullopt;
}

}  // namespace client_test
