// Reply values and print texts: pure helpers of the reply handlers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/zepbase.h"
#include "link/family.h"

namespace zep::link {

// The 32-bit value of an n-byte payload. n = 8: bytes 5 to 8, the first most
// significant, whatever the order. Otherwise first-byte-first: byte 1 most significant;
// the other order: byte n most significant. Only the low 32 bits are kept.
std::uint32_t ReplyValue(const std::uint8_t* payload, std::size_t n, bool firstByteFirst);

// Upper-case hexadecimal with at least minDigits digits (leading zeros), never cut.
using ::zep::HexText;

// The text of a value of an n-byte reply of a kind as the single-access and script
// replies show it: 8 digits on the families whose access text is 8 digits long,
// otherwise two per payload byte.
std::string ValueText(const FamilyRow& family, int kind, std::uint32_t value, std::size_t n);

// A print packet's text: the payload up to its first zero byte when isText, else each
// byte as two upper-case hexadecimal digits and a blank.
std::string PrintText(const std::uint8_t* payload, std::size_t n, bool isText);

}  // namespace zep::link
