// cJSON values with owners, and the parse and print forms the client uses.
#pragma once

#include <cjson/cJSON.h>

#include <cstddef>
#include <memory>
#include <string>

namespace tessel {

struct json_deleter {
    void operator()(cJSON* item) const noexcept { cJSON_Delete(item); }
};
using json_ptr = std::unique_ptr<cJSON, json_deleter>;

struct parsed_json {
    json_ptr value;    // null when the text is not JSON
    std::string rest;  // the input from where parsing stopped, when value is null
};

// Parses a NUL-terminated text as cJSON_Parse does (text after the first value
// is ignored). Safe to call from any thread: see json_text.cpp.
parsed_json parse_json(const std::string& text);

// Null when text is null or not JSON.
json_ptr parse_json(const char* text);

// cJSON_Print (tab-indented) and cJSON_PrintUnformatted; empty when cJSON
// cannot print the value.
std::string print_formatted(const cJSON* item);
std::string print_compact(const cJSON* item);

// The formatted text of a value that a server sent, unless its indentation
// would add more than `max_whitespace` bytes: then the compact text. Each
// object member gets a line indented one tab per level, so a value nested
// 1,000 deep would print about 170 times larger than it arrived.
std::string print_formatted_within(const cJSON* item, std::size_t max_whitespace);

}  // namespace tessel
