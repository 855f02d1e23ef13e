// What the board puts on the line: reply packets and print packets, in the framing
// of the chip family.
//
// Byte framing: a reply is one length byte (below 0x80) and the payload. Word
// framing (ZP6610): a 4-byte header whose first byte is the length, the payload
// padded with zeros to whole words; a reply of 128 bytes or more (the block read)
// has the header C0 hi lo 00.
//
// A print packet starts with a byte holding 0x80 and 0x20, plus 0x10 for text and
// 0x40 for a 16-bit length: byte framing H len or H hi lo; word framing always a
// 4-byte header, and its payload is not padded.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "family.h"

namespace zep::sim {

struct PrintPacket {
    bool text = true;
    bool wide = false;  // 16-bit length; forced for payloads above 255 bytes
    std::vector<std::uint8_t> payload;

    static PrintPacket line(std::string_view s, bool wide = false);
    static PrintPacket bytes(std::vector<std::uint8_t> b, bool wide = false);
};

constexpr std::size_t kMaxPrintPayload = 65535;

// Appends the framed reply to out.
void frameReply(Family family, std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out);
// Appends the framed print to out; false (and nothing appended) when the payload
// does not fit a 16-bit length.
[[nodiscard]] bool framePrint(Family family, const PrintPacket& p, std::vector<std::uint8_t>& out);

}  // namespace zep::sim
