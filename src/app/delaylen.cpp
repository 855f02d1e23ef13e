/*
 * Checks a typed delay and stores it only when it parses and lies in range. The returned text is
 * the value now in force; no result means blank or invalid input.
 */
#include "app/delaylen.h"

#include "common/zepbase.h"

#include <charconv>

#include "platform/dialogs.h"

namespace zep::app {

namespace {

// A decimal integer with an optional sign, nothing else, within int range.
std::optional<int> parseDecimal(const std::string& t) {
    // The caller must pass non-empty text, since t[0] is read at once.
    std::size_t start = 0;
    if (t[0] == '+' || t[0] == '-') start = 1;
    // Demanding a digit after the sign rejects "+-5", which from_chars would otherwise read as -5.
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
    const std::string t = TrimBlanks(text);
    if (t.empty()) return std::nullopt;
    const std::optional<int> value = parseDecimal(t);
    if (!value) {
        dialogs().message("'" + t + "' is not a valid integer value", "Error", mb::Ok | mb::IconError);
        return std::nullopt;
    }
    // Out of range keeps the old value and returns it without a message.
    if (*value < kMinDelayLen || *value > kMaxDelayLen) return std::to_string(delayLen);
    delayLen = *value;
    return std::to_string(*value);
}

}  // namespace zep::app
