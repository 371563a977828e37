/*
 * Appends to and searches the finished-id list and the result map that the caller passes in; it
 * takes no lock itself, so callers must serialise access.
 */
#include "records.h"

#include <algorithm>

namespace tessel {

void record_finished(std::vector<std::string>& finished_ids, result_map& results, const std::string& id,
                     std::string result) {
    finished_ids.push_back(id);
    results.emplace(id, std::move(result));  // keeps an existing entry
}

bool contains_id(const std::vector<std::string>& ids, const char* id) {
    // The null test comes first because comparing a std::string with a null pointer is undefined.
    return id != nullptr && std::find(ids.begin(), ids.end(), id) != ids.end();
}

const char* stored_result(const result_map& results, const char* id) {
    if (id == nullptr) {
        return nullptr;
    }
    const auto found = results.find(id);
    return found == results.end() ? nullptr : found->second.c_str();
}

}  // namespace tessel
