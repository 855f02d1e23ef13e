#include "monitor.h"

#include <algorithm>
#include <span>

#include "packets.h"

namespace zep::sim {

namespace {
constexpr std::uint8_t kSpeedRegister = 2;
constexpr std::uint8_t kCommandRegister = 0x50;
constexpr std::uint8_t kGroupStart = 0x30;
}  // namespace

DebugMonitor::DebugMonitor(Family family, std::uint32_t pieceTimeoutMs)
    : family_(family),
      commands_(family),
      pieceTimeoutMs_(pieceTimeoutMs),
      memory_(std::make_unique<BoardMemory>()) {}

std::uint32_t DebugMonitor::baudForCode(std::uint8_t code) {
    switch (code) {
        case 4:
            return 57600;
        case 0:
            return 115200;
        case 1:
            return 230400;
        case 2:
            return 460800;
        case 3:
            return 921600;
        default:
            return 0;
    }
}

void DebugMonitor::resetLine() {
    piece_ = Piece::None;
    groupCount_ = 0;
    pending_.clear();
}

void DebugMonitor::receive(std::uint8_t b, std::uint64_t nowMs, std::vector<std::uint8_t>& out) {
    if (nowMs - lastByteMs_ > pieceTimeoutMs_) {
        if (piece_ != Piece::None) {
            piece_ = Piece::None;
            groupCount_ = 0;
            ++stats_.expiredPieces;
        }
        // The tool sends a ZP6610 command's groups back to back, so a command still
        // incomplete after a pause never gets its rest (the 8032 families pace their
        // command bytes with a user-set delay, so theirs wait).
        if (wordFraming(family_) && !pending_.empty()) {
            pending_.clear();
            ++stats_.expiredPieces;
        }
    }
    lastByteMs_ = nowMs;

    switch (piece_) {
        case Piece::PairValue:
            piece_ = Piece::None;
            writeRegister(pieceReg_, b, out);
            return;
        case Piece::Group:
            group_[groupCount_++] = b;
            if (groupCount_ == group_.size()) {
                piece_ = Piece::None;
                groupCount_ = 0;
                commandBytes(group_.data(), group_.size(), out);
            }
            return;
        case Piece::None:
            break;
    }
    if (b & 0x80) {
        out.push_back(regs_[b & 0x7F]);
    } else if (wordFraming(family_) && b == kGroupStart) {
        piece_ = Piece::Group;
        groupCount_ = 0;
    } else {
        piece_ = Piece::PairValue;
        pieceReg_ = b;
    }
}

void DebugMonitor::writeRegister(std::uint8_t reg, std::uint8_t value, std::vector<std::uint8_t>& out) {
    if (reg == kSpeedRegister) {
        // A code with no speed would leave the board deaf at a rate nobody knows;
        // the monitor ignores it and stays where it is.
        const std::uint32_t baud = baudForCode(value);
        if (baud == 0) {
            ++stats_.badSpeedCodes;
            return;
        }
        baud_ = baud;
    }
    regs_[reg] = value;
    if (reg == kCommandRegister && !wordFraming(family_)) commandBytes(&value, 1, out);
}

void DebugMonitor::commandBytes(const std::uint8_t* b, std::size_t n, std::vector<std::uint8_t>& out) {
    pending_.insert(pending_.end(), b, b + n);
    // Byte framing drops one unknown byte and tries again from the next; ZP6610
    // commands start on group boundaries, so it drops the whole group.
    const std::size_t resync = wordFraming(family_) ? 4 : 1;
    std::size_t start = 0;
    while (start < pending_.size()) {
        std::span<const std::uint8_t> rest(pending_.data() + start, pending_.size() - start);
        const Decoded d = commands_.decode(rest);
        if (d.kind == Decoded::NeedMore) break;
        if (d.kind == Decoded::Unknown) {
            const std::size_t drop = std::min(resync, rest.size());
            stats_.unknownCommandBytes += drop;
            start += drop;
            continue;
        }
        ++stats_.commands;
        run(commands_.execute(rest.first(d.length), *memory_), out);
        start += d.length;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start));
}

void DebugMonitor::run(const CommandResult& r, std::vector<std::uint8_t>& out) {
    switch (r.action) {
        case CommandAction::StopLog:
            logStopped_ = true;
            break;
        case CommandAction::ResumeLog:
            logStopped_ = false;
            break;
        case CommandAction::UpgradeRequest:
            ++stats_.upgradeRequests;
            break;
        case CommandAction::None:
            break;
    }
    if (r.hasReply) frameReply(family_, r.reply, out);
}

}  // namespace zep::sim
