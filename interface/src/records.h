// The records of finished tasks and pulses: a list of finished ids (arrival
// order, repeats kept) and a map from id to the first result received.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tessel {

// Results are written once and never changed or removed; std::map keeps each
// node where it was created, so a pointer to a stored text stays valid for the
// life of the process.
using result_map = std::map<std::string, const std::string>;

// Appends the id, and stores the result unless the id already has one.
void record_finished(std::vector<std::string>& finished_ids, result_map& results, const std::string& id,
                     std::string result);

// Exact comparison of the whole text; a null id is never found.
bool contains_id(const std::vector<std::string>& ids, const char* id);

// The stored text, or null for a null id or an id without a result.
const char* stored_result(const result_map& results, const char* id);

}  // namespace tessel
