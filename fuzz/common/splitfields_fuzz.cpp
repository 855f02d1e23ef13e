// SplitLine and SplitFields over arbitrary text: every position stays inside the
// text and every field is a terminated part of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/zepbase.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    char* const begin = text.data();
    char* const end = begin + size;
    const int count = size > 0 ? (data[0] % 12) + 1 : 3;

    char* line = begin;
    while (line != nullptr) {
        char* next = zep::SplitLine(line);
        if (next != nullptr && (next <= line || next > end)) std::abort();
        std::vector<char*> fields(static_cast<std::size_t>(count) + 1, nullptr);
        zep::SplitFields(line, fields.data(), count);
        for (int i = 0; i < count; ++i) {
            char* f = fields[static_cast<std::size_t>(i)];
            if (f == nullptr) std::abort();
            if (f >= begin && f <= end && f + std::strlen(f) > end) std::abort();
        }
        if (fields.back() != nullptr) std::abort();
        line = next;
    }
    return 0;
}
