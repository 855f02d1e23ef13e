// Host-to-board primitives: board registers, raw and paced sends, the command carriage.
#include <cstdio>

#include "link/link.h"
#include "link/requests.h"
#include "platform/clock.h"

namespace zep::link {

namespace {

// A port that accepts nothing for this many tries (1 ms apart) is given up.
constexpr int kStalledWrites = 1000;

bool pacedFamily(int kind) { return kind == ckZP6630 || kind == ckZP6640; }

}  // namespace

bool Link::WriteBoardRegister(std::uint8_t reg, std::uint8_t value) {
    const std::uint8_t pair[2] = {reg, value};
    return WriteRaw(pair, 2);
}

int Link::ReadBoardRegister(std::uint8_t reg, std::uint32_t waitMs) {
    // The answer is the first byte that arrives; whatever the firmware printed before
    // the read would be taken for it, so it is read off and dropped first (without
    // flushing the output, which may still hold the pairs just written).
    std::uint8_t stale[256];
    for (;;) {
        const IoResult r = port_.read(stale, sizeof stale, 0);
        if (!r.ok() || r.count == 0) break;
        if (windows_.note) windows_.note->RecordTraffic(stale, r.count, true);
    }
    if (!port_.writeByte(static_cast<std::uint8_t>(0x80 | reg)).ok()) return -1;
    clock().sleepMs(waitMs);
    std::uint8_t b = 0;
    const IoResult r = port_.read(&b, 1, 0);
    if (!r.ok() || r.count != 1) return -1;
    return b;
}

void Link::SendLinkSetup() {
    if (chipKind_ == ckZP6610) {
        WriteBoardRegister(0, 0x12);
        WriteBoardRegister(1, 0x03);
    } else {
        WriteBoardRegister(0, 0x13);
        WriteBoardRegister(1, 0x00);
    }
}

bool Link::WriteRaw(const std::uint8_t* bytes, std::size_t n) {
    std::size_t sent = 0;
    int stalled = 0;
    bool ok = true;
    while (sent < n) {
        const IoResult r = port_.write(bytes + sent, n - sent);
        clock().sleepMs(1);
        sent += r.count;
        // A closed or failing port accepts nothing ever again: drop the rest instead of
        // waiting for ever.
        if (!r.ok() || (r.count == 0 && ++stalled >= kStalledWrites)) {
            ok = false;
            break;
        }
        if (r.count != 0) stalled = 0;
    }
    if (sent > 0 && windows_.note) windows_.note->RecordTraffic(bytes, sent, false);
    return ok;
}

bool Link::SendRawPaced(const std::uint8_t* bytes, std::size_t n) {
    if (!pacedFamily(chipKind_)) return WriteRaw(bytes, n);
    const std::uint32_t pause = static_cast<std::uint32_t>(settings_.DelayLen < 0 ? 0 : settings_.DelayLen);
    for (std::size_t i = 0; i < n; i += 2) {
        if (!WriteRaw(bytes + i, n - i < 2 ? n - i : 2)) return false;
        clock().sleepMs(pause);
    }
    return true;
}

bool Link::SendTransparent(const std::uint8_t* bytes, std::size_t n) {
    std::size_t sent = 0;
    bool ok = true;
    if (pacedFamily(chipKind_)) {
        const std::uint32_t pause =
            static_cast<std::uint32_t>(settings_.DelayLen < 0 ? 0 : settings_.DelayLen);
        while (sent < n) {
            const std::size_t piece = n - sent < 2 ? n - sent : 2;
            const IoResult r = port_.write(bytes + sent, piece);
            sent += r.count;
            if (!r.ok() || r.count != piece) {
                ok = false;
                break;
            }
            clock().sleepMs(pause);
        }
    } else if (n > 0) {
        const IoResult r = port_.write(bytes, n);
        sent = r.count;
        ok = r.ok() && r.count == n;
    }
    if (sent > 0 && windows_.note) windows_.note->RecordTraffic(bytes, sent, false);
    return ok;
}

bool Link::SendCommand(const std::uint8_t* bytes, std::size_t n) {
    const std::vector<std::uint8_t> carried = CarryCommand(chipKind_, bytes, n);
    if (carried.empty()) return true;
    return SendRawPaced(carried.data(), carried.size());
}

void Link::LogTraffic(Direction d, const std::uint8_t* bytes, std::size_t n) {
    LogHost* log = windows_.log;
    if (!log) return;
    if (log->debugMode()) {
        std::string text;
        for (std::size_t i = 0; i < n && bytes[i] != 0; ++i) text += static_cast<char>(bytes[i]);
        log->addLine(text, false);
        return;
    }
    std::string line = d == Direction::Sent ? "<< " : ">>>> ";
    char hex[3];
    for (std::size_t i = 0; i < n; ++i) {
        if (i) line += ", ";
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        line += hex;
    }
    log->addLine(line, log->saveToFile());
}

}  // namespace zep::link
