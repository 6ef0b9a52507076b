/*
 * Pulls one member's raw value out of JSON text by a plain text search for its quoted name, then a
 * scan to where that value ends, with no whitespace trimmed; JsonInt reads that text as a decimal
 * number.
 */
#include "JsonValue.h"

#include <cstdlib>

std::string JsonValue(const std::string& json, const std::string& key) {
    const std::string name = "\"" + key + "\":";
    const size_t at = json.find(name);
    if (at == std::string::npos) return "";
    const size_t from = at + name.size();
    size_t end = from;
    int depth = 0;
    bool quoted = false;
    for (; end < json.size(); ++end) {
        const char c = json[end];
        if (quoted) {
            // A backslash skips the next character, so an escaped quote does not end the string.
            if (c == '\\')
                ++end;
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"')
            quoted = true;
        else if (c == '[' || c == '{')
            ++depth;
        else if ((c == ']' || c == '}') && depth-- == 0)
            break;
        else if (c == ',' && depth == 0)
            break;
    }
    return json.substr(from, end - from);
}

long JsonInt(const std::string& json, const std::string& key) {
    const std::string v = JsonValue(json, key);
    return v.empty() ? -1 : std::strtol(v.c_str(), nullptr, 10);
}
