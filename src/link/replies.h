// Reply values and print lines: pure helpers of the reply handlers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zep::link {

// The 32-bit value of an n-byte payload. n = 8: bytes 5 to 8, the first most
// significant, whatever the order. Otherwise first-byte-first: byte 1 most significant;
// the other order: byte n most significant. Only the low 32 bits are kept.
std::uint32_t ReplyValue(const std::uint8_t* payload, std::size_t n, bool firstByteFirst);

// Upper-case hexadecimal with at least minDigits digits (leading zeros), never cut.
std::string HexText(std::uint32_t value, int minDigits);

// "(hh:mm:ss.mmm)" in local time, the milliseconds as "%3d": "(14:03:07. 42)".
std::string TimeStampText(std::chrono::system_clock::time_point t);

// A print packet's text: the payload up to its first zero byte when isText, else each
// byte as two upper-case hexadecimal digits and a blank.
std::string PrintText(const std::uint8_t* payload, std::size_t n, bool isText);

// What a print line becomes in the log file: its first 255 characters, a trailing line
// feed removed.
std::string PrintFileLine(const std::string& line);

}  // namespace zep::link
