// Request bytes: the register request builder per chip kind, the command carriage
// and the transparent hexadecimal text. Pure functions; Link sends their results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/exchange.h"
#include "link/family.h"

namespace zep::link {

// The command bytes of one register request for a chip kind. Empty when the code is
// not listed for the chip kind or has no form for the direction asked.
std::vector<std::uint8_t> BuildRegisterRequest(ChipKind chipKind, bool write, int code, std::uint32_t data,
                                               std::uint32_t address, bool dotted = false, int selector = 0);

// The data width of a read's reply in bytes (0: none is known), and whether it is a
// fact (a write of the space carries that many data bytes) or a guess. The table is
// in requests.cpp.
struct ReplyWidth {
    int bytes = 0;
    bool fact = false;
};
ReplyWidth RequestReplyWidth(ChipKind chipKind, int code);

// The reply lengths a read of the space can be answered with: a width that is a fact,
// or 8 (a reply whose value is in bytes 5 to 8). kAnyLength where the width is a guess
// or not known.
ReplyLengths RequestReplyLengths(ChipKind chipKind, int code, bool dotted = false);
// The lengths that are taken at once: the width, where it is a fact. A reply of any
// other length is taken only once what follows confirms it (exchange.h).
ReplyLengths RequestSureLengths(ChipKind chipKind, int code, bool dotted = false);

// How many bits of the address and of the data a request carries (what a request
// builder would otherwise cut off). 0 bits: the request carries none.
struct RequestWidths {
    int addressBits = 32;
    int dataBits = 32;
};
RequestWidths RequestFieldWidths(ChipKind chipKind, int code, bool write, bool dotted = false);

// The carriage of command bytes. ZP6610: each whole group of 4 bytes becomes
// 30 b0 b1 b2 b3 and a remainder of 1 to 3 bytes is dropped; other families: each
// byte b becomes the board-register write 50 b.
std::vector<std::uint8_t> CarryCommand(ChipKind chipKind, const std::uint8_t* bytes, std::size_t n);

// The transparent "Send" text: blank-separated tokens, each worth its first one or
// two characters as hexadecimal. tooMany is set (and bytes left empty) when the text
// holds more than 32 tokens.
struct HexTextBytes {
    std::vector<std::uint8_t> bytes;
    bool tooMany = false;
};
constexpr std::size_t kMaxHexTextBytes = 32;
HexTextBytes ParseHexTextBytes(const std::string& text);

}  // namespace zep::link
