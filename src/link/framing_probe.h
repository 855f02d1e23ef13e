// Which framing the board's bytes fit. A board of another family than the one
// chosen sends packets the receiver cuts in the wrong places: the Log shows cut,
// garbled lines and every reply has a length no request asked for. The probe reads
// the received bytes beside the receiver (it never changes what the receiver takes)
// and says, once until it is reset, when they read as print packets in a row in the
// other framing and not in the chosen one. It never switches the family itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "link/family.h"

namespace zep::link {

// The longest run of whole print packets, each starting where the one before ended.
struct PrintChain {
    std::size_t packets = 0;
    std::size_t payload = 0;
};
[[nodiscard]] PrintChain LongestPrintChain(const std::uint8_t* bytes, std::size_t n, Framing framing);

class FramingProbe {
public:
    // Bytes looked at, the newest ones.
    static constexpr std::size_t kWindow = 2048;
    // What the other framing must show: prints in a row carrying this much text, so
    // that chance (or a memory dump that holds packet-like bytes) does not set it off.
    static constexpr std::size_t kMinPackets = 4;
    static constexpr std::size_t kMinPayload = 48;
    // New bytes between two looks (a slow line brings a few at a time).
    static constexpr std::size_t kLookEvery = 64;

    // A port open or a family change: look afresh, and say it again when it holds.
    void reset();
    // The bytes as they arrived. The framing they fit, the first time they fit it
    // and not selected; nullopt otherwise.
    [[nodiscard]] std::optional<Framing> feed(const std::uint8_t* bytes, std::size_t n, Framing selected);
    bool told() const { return told_; }
    // The bytes have shown the chosen framing's prints in a row: nothing to say.
    bool settled() const { return settled_; }

private:
    std::vector<std::uint8_t> held_;
    bool told_ = false;
    bool settled_ = false;
    std::size_t fresh_ = 0;  // bytes since the last look
};

}  // namespace zep::link
