#include "json_text.h"

#include <mutex>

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

std::string print_compact(const cJSON* item) {
    return item == nullptr ? std::string() : take_printed(cJSON_PrintUnformatted(item));
}

}  // namespace tessel
