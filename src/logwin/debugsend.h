// The Log window's debug "Send": bytes straight to the port, without the command
// carriage, the Note record or a Log line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/serialport.h"

namespace zep::logwin {

// Hexadecimal: blanks removed, characters taken in pairs from the start (an odd
// last one is ignored), each pair one byte. Otherwise the text without leading
// and trailing blanks, as characters.
std::vector<std::uint8_t> DebugSendBytes(const std::string& text, bool hex);

struct DirectSendResult {
    std::size_t sent = 0;
    PortError error = PortError::None;  // why the rest was given up
    bool complete() const { return error == PortError::None; }
};

// A send the port does not accept is repeated after 1 ms, but a closed port or a
// port error ends the send at once, and a port that accepts nothing for about a
// second counts as an I/O error, so the window never hangs on a dead line.
constexpr int kDirectSendRetries = 1000;

// byteByByte: one writeByte per byte (the hexadecimal send); otherwise the bytes
// as one write, continued where the port stopped.
DirectSendResult SendDirect(SerialPort& port, const std::vector<std::uint8_t>& bytes, bool byteByByte);

}  // namespace zep::logwin
