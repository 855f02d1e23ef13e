// Bytes as the tests write them: "5A 01 F0".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zep::test {

using Bytes = std::vector<std::uint8_t>;

// Upper-case pairs with single blanks between.
inline std::string hexOf(const std::uint8_t* b, std::size_t n) {
    std::string s;
    char h[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(h, sizeof h, i ? " %02X" : "%02X", b[i]);
        s += h;
    }
    return s;
}
inline std::string hexOf(const Bytes& b) { return hexOf(b.data(), b.size()); }

}  // namespace zep::test
