/*
 * Turns payloads into the bytes the board sends, appending to out so that several packets can
 * gather in one buffer. wordFraming(family) picks the layout in both framers, and the PrintPacket
 * factories just fill in the flags that framePrint() turns into the header byte.
 */
#include "packets.h"

#include <algorithm>

namespace zep::sim {

PrintPacket PrintPacket::line(std::string_view s, bool wide) {
    return {true, wide, std::vector<std::uint8_t>(s.begin(), s.end())};
}

PrintPacket PrintPacket::bytes(std::vector<std::uint8_t> b, bool wide) { return {false, wide, std::move(b)}; }

void frameReply(Family family, std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out) {
    if (!wordFraming(family)) {
        // Every byte-framing reply of the monitor is short; a longer payload would
        // read as a print header, so it is cut.
        const std::size_t n = std::min<std::size_t>(payload.size(), 0x7F);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n));
        return;
    }
    const std::size_t n = payload.size();
    if (n < 0x80) {
        out.insert(out.end(), {static_cast<std::uint8_t>(n), 0, 0, 0});
    } else {
        const std::size_t field = std::min<std::size_t>(n, 0xFFFC);
        out.insert(out.end(),
                   {0xC0, static_cast<std::uint8_t>(field >> 8), static_cast<std::uint8_t>(field), 0});
    }
    out.insert(out.end(), payload.begin(), payload.end());
    // The outer % 4 keeps an aligned payload free of padding: 5 bytes get 3 zeros, 8 get none.
    out.insert(out.end(), (4 - n % 4) % 4, std::uint8_t{0});
}

bool framePrint(Family family, const PrintPacket& p, std::vector<std::uint8_t>& out) {
    const std::size_t n = p.payload.size();
    if (n > kMaxPrintPayload) return false;
    const bool wide = p.wide || n > 0xFF;
    // Short text gives 0xB0, wide text 0xF0, short raw bytes 0xA0 and wide ones 0xE0.
    const std::uint8_t h = 0x80 | 0x20 | (p.text ? 0x10 : 0) | (wide ? 0x40 : 0);
    out.push_back(h);
    if (wide) {
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n));
    } else {
        out.push_back(static_cast<std::uint8_t>(n));
    }
    // Fills the header up to four bytes: the wide form has three so far, the short form two.
    if (wordFraming(family)) out.insert(out.end(), wide ? 1 : 2, std::uint8_t{0});
    out.insert(out.end(), p.payload.begin(), p.payload.end());
    return true;
}

}  // namespace zep::sim
