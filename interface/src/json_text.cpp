#include "json_text.h"

#include <mutex>
#include <utility>
#include <vector>

namespace tessel {
namespace {

// cJSON writes its last error position into one process-wide variable on
// every parse. The library parses on its network thread and on callers'
// threads, so its own parses take turns, and the error position is read from
// the call's own out-parameter instead of that variable.
std::mutex parse_mutex;

std::string take_printed(char* printed) {
    if (printed == nullptr) {
        return {};
    }
    std::string text(printed);
    cJSON_free(printed);
    return text;
}

// Whether the indentation cJSON_Print adds to the compact text passes the
// limit: a member of an object at depth d gets d tabs, a tab after its colon
// and a line break; an object adds a line break after "{" and the indentation
// of "}". (The single space after each comma of an array is not counted: it
// at most doubles the text.)
bool whitespace_exceeds(const cJSON* item, std::size_t limit) {
    std::size_t total = 0;
    std::vector<std::pair<const cJSON*, std::size_t>> pending{{item, 0}};  // value, depth of its members
    while (!pending.empty()) {
        const auto [value, depth] = pending.back();
        pending.pop_back();
        const bool object = cJSON_IsObject(value);
        if (object) total += depth + 2;
        for (const cJSON* child = value->child; child != nullptr; child = child->next) {
            if (object) total += depth + 3;
            if (total > limit) return true;
            if (child->child != nullptr) pending.emplace_back(child, depth + 1);
        }
    }
    return total > limit;
}

}  // namespace

parsed_json parse_json(const std::string& text) {
    parsed_json result;
    const char* stopped_at = nullptr;
    {
        std::lock_guard<std::mutex> guard(parse_mutex);
        result.value.reset(cJSON_ParseWithOpts(text.c_str(), &stopped_at, 0));
    }
    if (!result.value && stopped_at != nullptr) {
        result.rest = stopped_at;
    }
    return result;
}

json_ptr parse_json(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(parse_mutex);
    return json_ptr(cJSON_Parse(text));
}

std::string print_formatted(const cJSON* item) {
    return item == nullptr ? std::string() : take_printed(cJSON_Print(item));
}

std::string print_formatted_within(const cJSON* item, std::size_t max_whitespace) {
    if (item == nullptr) return {};
    return whitespace_exceeds(item, max_whitespace) ? print_compact(item) : print_formatted(item);
}

std::string print_compact(const cJSON* item) {
    return item == nullptr ? std::string() : take_printed(cJSON_PrintUnformatted(item));
}

}  // namespace tessel
