// Readable parameterised cases: gtest names made from a case's texts, and a case's
// fields printed on one line, so that a failure names the case it ran.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "hex.h"

namespace zep::test {

// A name that starts with a digit would read as a case number: "1000" is "Text1000".
inline std::string notANumber(std::string s) {
    return !s.empty() && std::isdigit(static_cast<unsigned char>(s[0])) ? "Text" + s : s;
}

// A gtest name (letters, digits and '_') spelling out text: a blank becomes '_', the
// other characters a word ("Tab", "Cr", "Lf", "Comma", ...) or xHH; "" is "Empty".
inline std::string textName(std::string_view text) {
    if (text.empty()) return "Empty";
    std::string s;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c)) {
            s += ch;
            continue;
        }
        switch (ch) {
            case ' ':
                s += '_';
                break;
            case '_':
                s += "Underscore";
                break;
            case '\t':
                s += "Tab";
                break;
            case '\r':
                s += "Cr";
                break;
            case '\n':
                s += "Lf";
                break;
            case ',':
                s += "Comma";
                break;
            case '.':
                s += "Dot";
                break;
            case '-':
                s += "Minus";
                break;
            case '+':
                s += "Plus";
                break;
            case '$':
                s += "Dollar";
                break;
            default: {
                char h[4];
                std::snprintf(h, sizeof h, "x%02X", c);
                s += h;
            }
        }
    }
    return notANumber(s);
}

// A number a case means in hexadecimal (an address, a register value).
struct Hex {
    std::uint64_t value;
};

// A gtest name from the words of text: its runs of letters and digits joined by '_'
// ("--print-rate fast" is "print_rate_fast"); "" is "Empty".
inline std::string wordsName(std::string_view text) {
    std::string s;
    bool gap = false;
    for (const char ch : text) {
        if (std::isalnum(static_cast<unsigned char>(ch))) {
            if (gap && !s.empty()) s += '_';
            s += ch;
            gap = false;
        } else {
            gap = true;
        }
    }
    return s.empty() ? "Empty" : notANumber(s);
}

// One field as a failure message shows it: texts quoted and escaped, bytes and Hex
// numbers in hexadecimal, enumerations as their number.
inline std::string fieldText(Hex h) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(h.value));
    return b;
}
inline std::string fieldText(const char* s) { return s ? ::testing::PrintToString(std::string(s)) : "null"; }
inline std::string fieldText(const std::string& s) { return ::testing::PrintToString(s); }
inline std::string fieldText(const Bytes& b) { return "{" + hexOf(b) + "}"; }
template <class T>
std::string fieldText(const T& v) {
    if constexpr (std::is_enum_v<T>)
        return std::to_string(static_cast<long long>(v));
    else
        return ::testing::PrintToString(v);
}

// "{a, b, c}": the fields of a case on one line.
template <class... T>
std::string fieldsText(const T&... fields) {
    std::string out = "{";
    const char* sep = "";
    ((out += sep, out += fieldText(fields), sep = ", "), ...);
    return out + "}";
}

}  // namespace zep::test
