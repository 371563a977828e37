// The ranks of a run under MPI, in a library of its own: the module loads it
// (mpi_ranks.h) only when a run asks for ranks, so that it never needs an MPI
// runtime otherwise.
//
// MPI is started here unless the program started it already (mpi4py, say),
// and ended at exit only if it was started here: it is ended once, by
// whichever started it. The ranks talk on a communicator of their own, a
// copy of the world's, so that no message of theirs meets the program's.

#include <mpi.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "distributed/communicator.h"

namespace tessel {

namespace {

// Messages go in pieces that an int count of bytes can say.
constexpr size_t largest_piece = size_t{1} << 30;

void check(int code, const char* what) {
    if (code == MPI_SUCCESS) return;
    char text[MPI_MAX_ERROR_STRING];
    int length = 0;
    MPI_Error_string(code, text, &length);
    throw std::runtime_error(std::string("MPI ") + what + " failed: " + std::string(text, static_cast<size_t>(length)));
}

void finalize_at_exit() {
    int finalized = 0;
    MPI_Finalized(&finalized);
    if (!finalized) MPI_Finalize();
}

class MpiRanks final : public Communicator {
public:
    MpiRanks() {
        int started = 0;
        check(MPI_Initialized(&started), "MPI_Initialized");
        if (!started) {
            int provided = 0;
            check(MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided), "MPI_Init_thread");
            std::atexit(finalize_at_exit);
        }
        check(MPI_Comm_dup(MPI_COMM_WORLD, &comm_), "MPI_Comm_dup");
        check(MPI_Comm_set_errhandler(comm_, MPI_ERRORS_RETURN), "MPI_Comm_set_errhandler");
        check(MPI_Comm_rank(comm_, &rank_), "MPI_Comm_rank");
        check(MPI_Comm_size(comm_, &size_), "MPI_Comm_size");
    }

    int rank() const override { return rank_; }
    int size() const override { return size_; }

    void exchange(int partner, const void* send_data, void* received, size_t bytes) override {
        for (size_t at = 0; at < bytes; at += largest_piece) {
            const int count = static_cast<int>(std::min(largest_piece, bytes - at));
            check(MPI_Sendrecv(static_cast<const char*>(send_data) + at, count, MPI_BYTE, partner, 0,
                               static_cast<char*>(received) + at, count, MPI_BYTE, partner, 0, comm_, MPI_STATUS_IGNORE),
                  "MPI_Sendrecv");
        }
    }

    void send(int to, const void* data, size_t bytes) override {
        for (size_t at = 0; at < bytes; at += largest_piece) {
            const int count = static_cast<int>(std::min(largest_piece, bytes - at));
            check(MPI_Send(static_cast<const char*>(data) + at, count, MPI_BYTE, to, 1, comm_), "MPI_Send");
        }
    }

    void receive(int from, void* data, size_t bytes) override {
        for (size_t at = 0; at < bytes; at += largest_piece) {
            const int count = static_cast<int>(std::min(largest_piece, bytes - at));
            check(MPI_Recv(static_cast<char*>(data) + at, count, MPI_BYTE, from, 1, comm_, MPI_STATUS_IGNORE),
                  "MPI_Recv");
        }
    }

    void broadcast(int root, void* data, size_t bytes) override {
        for (size_t at = 0; at < bytes; at += largest_piece) {
            const int count = static_cast<int>(std::min(largest_piece, bytes - at));
            check(MPI_Bcast(static_cast<char*>(data) + at, count, MPI_BYTE, root, comm_), "MPI_Bcast");
        }
    }

    uint64_t largest(uint64_t value) override {
        uint64_t result = 0;
        check(MPI_Allreduce(&value, &result, 1, MPI_UINT64_T, MPI_MAX, comm_), "MPI_Allreduce");
        return result;
    }

    std::vector<char> gather_to_all(const std::vector<char>& bytes) override {
        // Each rank's bytes go to every rank in turn, whatever their size.
        std::vector<char> all;
        for (int r = 0; r < size_; ++r) {
            uint64_t length = bytes.size();
            broadcast(r, &length, sizeof length);
            const size_t at = all.size();
            all.resize(at + length);
            if (r == rank_ && length > 0) std::memcpy(all.data() + at, bytes.data(), length);
            broadcast(r, all.data() + at, length);
        }
        return all;
    }

private:
    MPI_Comm comm_ = MPI_COMM_NULL;
    int rank_ = 0;
    int size_ = 1;
};

}  // namespace

}  // namespace tessel

// The ranks of MPI_COMM_WORLD, made once; null with a reason in `error` when
// MPI cannot start.
extern "C" __attribute__((visibility("default"))) tessel::Communicator* tessel_mpi_ranks(char* error,
                                                                                          size_t error_size) {
    static tessel::Communicator* ranks = nullptr;
    if (ranks != nullptr) return ranks;
    try {
        ranks = new tessel::MpiRanks();  // kept until the process ends, like MPI itself
        return ranks;
    } catch (const std::exception& e) {
        std::snprintf(error, error_size, "%s", e.what());
        return nullptr;
    }
}
