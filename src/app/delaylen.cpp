#include "app/delaylen.h"

#include <charconv>

#include "platform/dialogs.h"

namespace zep::app {

namespace {

std::string trimmed(const std::string& s) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// A decimal integer with an optional sign, nothing else, within int range.
std::optional<int> parseDecimal(const std::string& t) {
    std::size_t start = 0;
    if (t[0] == '+' || t[0] == '-') start = 1;
    if (start == t.size() || t[start] < '0' || t[start] > '9') return std::nullopt;
    int value = 0;
    // from_chars takes '-' but not '+'.
    const char* first = t.data() + (t[0] == '+' ? 1 : 0);
    const char* last = t.data() + t.size();
    const auto [ptr, ec] = std::from_chars(first, last, value, 10);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> ApplyDelayLenText(const std::string& text, int& delayLen) {
    const std::string t = trimmed(text);
    if (t.empty()) return std::nullopt;
    const std::optional<int> value = parseDecimal(t);
    if (!value) {
        dialogs().message("'" + t + "' is not a valid integer value", "Error", mb::Ok | mb::IconError);
        return std::nullopt;
    }
    if (*value < 0) return std::nullopt;
    delayLen = *value;
    return std::to_string(*value);
}

}  // namespace zep::app
