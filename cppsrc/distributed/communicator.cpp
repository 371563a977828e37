/*
 * Refuses partner calls in a run of one rank, and broadcasts a text whose length only the root
 * knows beforehand.
 */
#include "distributed/communicator.h"

#include <stdexcept>

namespace tessel {

void SingleRank::alone(const char* what) {
    throw std::logic_error(std::string("a run of one rank has no rank to ") + what + " with");
}

std::string broadcast_text(Communicator& ranks, int root, const std::string& text) {
    uint64_t length = text.size();
    ranks.broadcast(root, &length, sizeof length);
    std::string received = ranks.rank() == root ? text : std::string(length, '\0');
    // The length is shared by now, so all ranks skip this call alike when it is zero.
    if (length > 0) ranks.broadcast(root, received.data(), length);
    return received;
}

}  // namespace tessel
