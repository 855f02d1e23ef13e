/*
 * Turns text into bytes and pushes them to a serial port until all are sent or the port gives out.
 * SendDirect blocks its caller and goes on from result.sent, so a partial write continues where
 * the last one stopped.
 */
#include "logwin/debugsend.h"

#include <algorithm>

#include "common/zepbase.h"
#include "platform/clock.h"

namespace zep::logwin {

std::vector<std::uint8_t> DebugSendBytes(const std::string& text, bool hex) {
    std::vector<std::uint8_t> bytes;
    if (hex) {
        std::string digits;
        for (char c : text)
            if (c != ' ') digits += c;
        // The blanks do not separate bytes: "1 23 4" becomes 1234 and gives 12 and 34.
        for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
            bytes.push_back(zep::HexPairToByte(std::string_view(digits).substr(i, 2)));
        return bytes;
    }
    const std::string_view kept = zep::TrimControls(text);
    bytes.assign(kept.begin(), kept.end());
    return bytes;
}

DirectSendResult SendDirect(SerialPort& port, const std::vector<std::uint8_t>& bytes, bool byteByByte) {
    DirectSendResult result;
    int idle = 0;
    while (result.sent < bytes.size()) {
        if (!port.isOpen()) {
            result.error = PortError::Closed;
            return result;
        }
        const IoResult r = byteByByte ? port.writeByte(bytes[result.sent])
                                      : port.write(bytes.data() + result.sent, bytes.size() - result.sent);
        // Accepted bytes are counted before the error check, so sent is right even when a write
        // fails part way.
        result.sent += std::min(r.count, bytes.size() - result.sent);
        if (!r.ok()) {
            result.error = r.error;
            return result;
        }
        if (r.count > 0) {
            idle = 0;
            continue;
        }
        // idle counts empty sends in a row: the 1001st gives up, after 1000 sleeps.
        if (++idle > kDirectSendRetries) {
            result.error = PortError::Io;
            return result;
        }
        zep::clock().sleepMs(1);
    }
    return result;
}

}  // namespace zep::logwin
