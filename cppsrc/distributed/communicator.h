#pragma once

// The ranks of a distributed run as the engine sees them: each rank holds one
// share of the state, and the ranks talk only through this interface, so
// that the engine knows nothing of MPI (mpi_communicator.cpp speaks it, in a
// library of its own that is loaded only when a run asks for ranks).
//
// Every call is collective over the ranks it names: each rank that takes
// part must make the matching call, in the same order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessel {

class Communicator {
public:
    virtual ~Communicator() = default;

    virtual int rank() const = 0;
    virtual int size() const = 0;

    // Sends `bytes` bytes to `partner` and receives as many from it.
    virtual void exchange(int partner, const void* send, void* receive, size_t bytes) = 0;
    virtual void send(int to, const void* data, size_t bytes) = 0;
    virtual void receive(int from, void* data, size_t bytes) = 0;
    // `bytes` bytes of `data` from `root` to every rank.
    virtual void broadcast(int root, void* data, size_t bytes) = 0;
    // The largest of every rank's `value`.
    virtual uint64_t largest(uint64_t value) = 0;
    // Every rank's `bytes`, in rank order, on every rank.
    virtual std::vector<char> gather_to_all(const std::vector<char>& bytes) = 0;
};

// One process alone: rank 0 of 1. Calls that talk to other ranks are never
// made with one rank.
class SingleRank final : public Communicator {
public:
    int rank() const override { return 0; }
    int size() const override { return 1; }
    void exchange(int, const void*, void*, size_t) override { alone("exchange"); }
    void send(int, const void*, size_t) override { alone("send"); }
    void receive(int, void*, size_t) override { alone("receive"); }
    void broadcast(int, void*, size_t) override {}
    uint64_t largest(uint64_t value) override { return value; }
    std::vector<char> gather_to_all(const std::vector<char>& bytes) override { return bytes; }

private:
    [[noreturn]] static void alone(const char* what);
};

// A text and a vector's bytes carried whole between ranks: a length, then
// the bytes, from `root` to every rank.
std::string broadcast_text(Communicator& ranks, int root, const std::string& text);

}  // namespace tessel
