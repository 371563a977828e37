/*
 * Runs a function once per rank, each on its own thread with its own Communicator, and passes
 * messages between them through shared memory. The communicator's operations all come down to two
 * steps: post copies the bytes into the mailbox of a (from, to) pair and returns at once, and take
 * blocks until that mailbox holds a message. Because sending never waits for the receiver, every
 * collective can send first and receive afterwards without deadlock. One mutex and one condition
 * variable serve all mailboxes.
 */
#pragma once

// Ranks as threads of one process, for testing what runs over ranks without
// MPI: every message goes through a mailbox per pair of ranks, in order.

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "distributed/communicator.h"

namespace tessel::testing {

class ThreadRanks {
public:
    explicit ThreadRanks(int size) : size_(size) {}

    // Runs body(ranks) on one thread per rank and waits for them all.
    void run(const std::function<void(Communicator&)>& body);

private:
    class Rank;
    void post(int from, int to, const void* data, size_t bytes) {
        std::lock_guard<std::mutex> guard(mutex_);
        const char* p = static_cast<const char*>(data);
        boxes_[{from, to}].emplace_back(p, p + bytes);
        // Wakes every waiter, since threads waiting on different mailboxes share this condition
        // variable and a single wake-up could reach the wrong one.
        arrived_.notify_all();
    }
    std::vector<char> take(int from, int to) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The reference stays valid while the wait releases the lock: inserting other mailboxes
        // into a std::map does not move this one.
        auto& box = boxes_[{from, to}];
        arrived_.wait(lock, [&box] { return !box.empty(); });
        std::vector<char> message = std::move(box.front());
        box.pop_front();
        return message;
    }

    int size_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    // Keyed by (from, to), oldest message first. Mailboxes outlive a call of run, so a message
    // left unread would meet the next run's first take.
    std::map<std::pair<int, int>, std::deque<std::vector<char>>> boxes_;
};

class ThreadRanks::Rank final : public Communicator {
public:
    Rank(ThreadRanks& all, int rank) : all_(all), rank_(rank) {}
    int rank() const override { return rank_; }
    int size() const override { return all_.size_; }
    // Both partners may call this at the same time, because send does not block.
    void exchange(int partner, const void* send_data, void* received, size_t bytes) override {
        send(partner, send_data, bytes);
        receive(partner, received, bytes);
    }
    void send(int to, const void* data, size_t bytes) override { all_.post(rank_, to, data, bytes); }
    void receive(int from, void* data, size_t bytes) override {
        const std::vector<char> message = all_.take(from, rank_);
        // Sender and receiver must agree on the size; a mismatch means their calls are out of
        // step, and throwing comes before the copy could overrun data.
        if (message.size() != bytes) throw std::logic_error("a message of another size than expected");
        std::memcpy(data, message.data(), bytes);
    }
    void broadcast(int root, void* data, size_t bytes) override {
        if (rank_ == root) {
            for (int r = 0; r < size(); ++r) {
                if (r != root) send(r, data, bytes);
            }
        } else {
            receive(root, data, bytes);
        }
    }
    uint64_t largest(uint64_t value) override {
        uint64_t result = value;
        for (int r = 0; r < size(); ++r) {
            if (r != rank_) send(r, &value, sizeof value);
        }
        // Taking from each rank by number, not by arrival, keeps successive collectives apart:
        // each pair's messages stay in order.
        for (int r = 0; r < size(); ++r) {
            if (r == rank_) continue;
            uint64_t other = 0;
            receive(r, &other, sizeof other);
            result = std::max(result, other);
        }
        return result;
    }
    // Parts may differ in length from rank to rank, so this uses post and take directly instead of
    // receive, which needs the size beforehand. The result is joined in rank order and is the same
    // on every rank.
    std::vector<char> gather_to_all(const std::vector<char>& bytes) override {
        for (int r = 0; r < size(); ++r) {
            if (r != rank_) all_.post(rank_, r, bytes.data(), bytes.size());
        }
        std::vector<char> all;
        for (int r = 0; r < size(); ++r) {
            const std::vector<char> part = r == rank_ ? bytes : all_.take(r, rank_);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }

private:
    ThreadRanks& all_;
    int rank_;
};

inline void ThreadRanks::run(const std::function<void(Communicator&)>& body) {
    std::vector<std::thread> threads;
    // One slot per rank, so the threads write without a lock; the slots are read only after the
    // joins.
    std::vector<std::exception_ptr> failures(static_cast<size_t>(size_));
    for (int r = 0; r < size_; ++r) {
        threads.emplace_back([this, r, &body, &failures] {
            Rank rank(*this, r);
            try {
                body(rank);
            } catch (...) {
                // An exception that left the thread's function would end the process, so it is
                // kept for the calling thread.
                failures[static_cast<size_t>(r)] = std::current_exception();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& failure : failures) {
        // When several ranks fail, the lowest-numbered one's exception is reported.
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace tessel::testing
