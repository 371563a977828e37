// Readers of the members of a received message. A member that is absent or
// of another JSON type than expected reads as absent; nothing here fails.
#pragma once

#include <cjson/cJSON.h>

#include <optional>
#include <string>

namespace tessel::fields {

// The member's text when it is a JSON string.
std::optional<std::string> text(const cJSON& message, const char* key);

// The member itself, of any type; null when absent.
const cJSON* member(const cJSON& message, const char* key);

// "return_code" is a number equal to 0; missing or not a number is a failure.
bool return_code_is_zero(const cJSON& message);

// How a member appears in a console line: a string as its text, any other
// value as compact JSON, an absent member as nothing.
std::string shown(const cJSON& message, const char* key);

// "return_code" as it appears in a console line: always compact JSON, so a
// code sent as the string "0" does not look like the number 0.
std::string shown_return_code(const cJSON& message);

}  // namespace tessel::fields
