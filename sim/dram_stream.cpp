#include "dram_stream.h"

#include <algorithm>

namespace zep::sim {

namespace {

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
           b[at + 3];
}

CommandResult rawReply(std::uint8_t b) {
    CommandResult r;
    r.hasReply = true;
    r.raw = true;
    r.reply.push_back(b);
    return r;
}

CommandResult stream(const SparseMemory& m, std::uint32_t address, std::uint32_t length) {
    CommandResult r;
    r.hasReply = true;
    r.raw = true;
    const std::uint32_t n = std::min(length, m.size());
    r.reply.resize(n);
    m.read(address, r.reply.data(), n);
    return r;
}

}  // namespace

std::size_t DramStreamCommandLength(std::uint8_t op) {
    switch (op) {
        case 0x66:
        case 0x45:
            return 9;
        case 0x18:
            return 10;
        case 0x46:
            return 13;
        default:
            return 0;
    }
}

CommandResult ExecuteDramStream(std::span<const std::uint8_t> cmd, BoardMemory& mem) {
    DramLoad& load = mem.dramLoad;
    switch (cmd[0]) {
        case 0x66:
            return stream(mem.dram, be32(cmd, 1), be32(cmd, 5));
        case 0x18:
            if (cmd[1] > 3) return {};
            return stream(mem.adspDram[cmd[1]], be32(cmd, 2), be32(cmd, 6));
        case 0x45:
            load.active = true;
            load.address = be32(cmd, 1);
            load.total = be32(cmd, 5);
            load.done = 0;
            ++load.starts;
            return rawReply(0x45);
        case 0x46: {
            if (!load.active) return {};
            // A chunk the firmware does not take is not stored and not answered; the
            // host sends the same chunk again. (The one-byte acknowledgement is all the
            // host has to go by: no chunk number travels, so only a chunk that was not
            // stored may go unanswered, or the resent one would land 12 bytes on.)
            if (load.dropAcks > 0) {
                --load.dropAcks;
                ++load.dropped;
                return {};
            }
            // A whole chunk is three words, each most significant byte first; the
            // last, shorter one its bytes in address order.
            const std::uint32_t e = std::min<std::uint32_t>(12, load.total - load.done);
            const std::uint32_t at = load.address + load.done;
            if (e == 12) {
                for (std::uint32_t g = 0; g < 12; g += 4)
                    for (std::uint32_t k = 0; k < 4; ++k) mem.dram.write8(at + g + k, cmd[1 + g + 3 - k]);
            } else {
                for (std::uint32_t i = 0; i < e; ++i) mem.dram.write8(at + i, cmd[1 + i]);
            }
            load.done += e;
            ++load.chunks;
            if (load.done >= load.total) load.active = false;
            return rawReply(static_cast<std::uint8_t>(e));
        }
        default:
            return {};
    }
}

}  // namespace zep::sim
