/*
 * Builds log packets from one running counter that both modes share, so numbering carries on
 * without gaps when flood mode starts or stops.
 */
#include "firmware_log.h"

#include <array>
#include <string>
#include <string_view>

namespace zep::sim {

namespace {
constexpr std::array<std::string_view, 6> kLines = {
    "[SRV] focus ok",    "[NAV] tray open",  "[SRV] spindle lock",
    "[NAV] tray closed", "[SRV] track jump", "[NAV] disc DVD-VIDEO",
};
}  // namespace

PrintPacket FirmwareLog::next() {
    const std::uint64_t n = count_++;
    return PrintPacket::line(std::string(kLines[n % kLines.size()]) + " " + std::to_string(n) + "\n");
}

PrintPacket FirmwareLog::nextFlood() {
    // Not advanced here: next() takes the number itself, and a second increment would skip one.
    const std::uint64_t n = count_;
    if (n % 16 == 7) {
        ++count_;
        // Grows past 255 characters, more than an 8-bit length holds; n = 7 gives 301 with the
        // newline.
        std::string s = "[DMP] ";
        while (s.size() < 300) s += std::to_string(n) + " ";
        s += "\n";
        return PrintPacket::line(s, true);
    }
    if (n % 16 == 13) {
        ++count_;
        std::vector<std::uint8_t> b(8);
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(n + i);
        return PrintPacket::bytes(std::move(b));
    }
    return next();
}

}  // namespace zep::sim
