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

// The reply lengths a read of the space can be answered with: the space's data width
// in bytes, or 8 (a reply whose value is in bytes 5 to 8). kAnyLength for a request
// whose width is not known.
ReplyLengths RequestReplyLengths(ChipKind chipKind, int code, bool dotted = false);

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
