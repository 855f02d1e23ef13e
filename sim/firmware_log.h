// The lines the board's firmware prints on its own: a few a second normally, as
// fast as the line takes them in flood mode.
#pragma once

#include <cstdint>

#include "packets.h"

namespace zep::sim {

class FirmwareLog {
public:
    // The next everyday line, such as "[SRV] focus ok 12\n".
    PrintPacket next();
    // The next packet of a flood: mostly short text lines, now and then a long
    // 16-bit-length text and a packet of bytes, to exercise every receiver path.
    PrintPacket nextFlood();

    std::uint64_t count() const { return count_; }

private:
    std::uint64_t count_ = 0;
};

}  // namespace zep::sim
