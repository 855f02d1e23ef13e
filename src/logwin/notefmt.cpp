#include "logwin/notefmt.h"

#include <algorithm>

namespace zep::logwin {

std::vector<std::string> FormatNoteLines(const std::uint8_t* bytes, std::size_t n, bool received) {
    static const char digits[] = "0123456789ABCDEF";
    const char* mark = received ? ">>>> " : "<<   ";
    if (!bytes) n = 0;
    std::vector<std::string> lines;
    std::size_t pos = 0;
    do {
        const std::size_t count = std::min(n - pos, kNoteBytesPerLine);
        std::string line;
        line.reserve(5 + 3 * count);
        line += mark;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t b = bytes[pos + i];
            line += digits[b >> 4];
            line += digits[b & 0x0F];
            line += ' ';
        }
        lines.push_back(std::move(line));
        pos += count;
    } while (pos < n);
    return lines;
}

}  // namespace zep::logwin
