/*
 * Turns a block of traffic bytes into marked hexadecimal lines of limited length.
 */
#include "logwin/notefmt.h"

#include <algorithm>

#include "common/zepbase.h"

namespace zep::logwin {

std::vector<std::string> FormatNoteLines(const std::uint8_t* bytes, std::size_t n, bool received) {
    const char* mark = received ? ">>>> " : "<<   ";
    if (!bytes) n = 0;
    std::vector<std::string> lines;
    std::size_t pos = 0;
    // Testing at the end gives an empty block its one line; 2332 bytes make two, of 2331 and 1.
    do {
        const std::size_t count = std::min(n - pos, kNoteBytesPerLine);
        lines.push_back(mark + HexBytesText(bytes + pos, count, true, {}, " "));
        pos += count;
    } while (pos < n);
    return lines;
}

}  // namespace zep::logwin
