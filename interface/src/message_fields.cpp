/*
 * Looks up members of a cJSON message and turns them into optional text, a success flag or console
 * text. The other functions look up through member, whose null result fails the cJSON type checks
 * and prints as "".
 */
#include "message_fields.h"

#include "json_text.h"

namespace tessel::fields {

const cJSON* member(const cJSON& message, const char* key) {
    // Member names match regardless of letter case, first match wins.
    return cJSON_IsObject(&message) ? cJSON_GetObjectItem(&message, key) : nullptr;
}

std::optional<std::string> text(const cJSON& message, const char* key) {
    const cJSON* item = member(message, key);
    if (cJSON_IsString(item) && item->valuestring != nullptr) {
        return std::string(item->valuestring);
    }
    return std::nullopt;
}

bool return_code_is_zero(const cJSON& message) {
    const cJSON* item = member(message, "return_code");
    return cJSON_IsNumber(item) && item->valuedouble == 0.0;
}

std::string shown(const cJSON& message, const char* key) {
    // Tried first so that a string appears without quotes or escapes: print_compact would turn ab
    // into "ab".
    if (auto string = text(message, key)) return *string;
    return print_compact(member(message, key));  // "" when absent
}

std::string shown_return_code(const cJSON& message) {
    return print_compact(member(message, "return_code"));
}

}  // namespace tessel::fields
