#include "monitor.h"

#include <algorithm>
#include <span>

#include "firmware_vars.h"
#include "packets.h"

namespace zep::sim {

namespace {
constexpr std::uint8_t kSpeedRegister = 2;
constexpr std::uint8_t kCommandRegister = 0x50;
constexpr std::uint8_t kGroupStart = 0x30;
// The hardware-information request: register 0 "written" with 0x20, then its data.
constexpr std::uint8_t kHwInfoValue = 0x20;
constexpr std::uint8_t kHwInfoEnd = 0xF7;
constexpr std::size_t kHwInfoDataMax = 6;
}  // namespace

DebugMonitor::DebugMonitor(Family family, std::uint32_t pieceTimeoutMs, const FlashSetup& flash)
    : family_(family),
      commands_(family),
      pieceTimeoutMs_(pieceTimeoutMs),
      memory_(std::make_unique<BoardMemory>()),
      loader_(family, flash, regs_) {
    InitFirmwareVariables(family_, *memory_);
}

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

std::array<std::uint8_t, 4> DebugMonitor::hwInfoAnswer(const std::vector<std::uint8_t>& data) {
    // The firmware's version block and its program counter; any other request gets
    // a block made of its own bytes, so that each row shows an answer of its own.
    static const std::vector<std::uint8_t> kVersion{0x76, 0x00, 0x00, 0x00, 0x00, 0xF7};
    static const std::vector<std::uint8_t> kPc{0x76, 0x00, 0x00, 0x00, 0x08, 0xF7};
    if (data == kVersion) return {0x12, 0x0A, 0xFF, 0x00};
    if (data == kPc) return {0x00, 0x01, 0x4F, 0x3C};
    std::uint8_t sum = 0, x = 0;
    for (const std::uint8_t b : data) {
        sum = static_cast<std::uint8_t>(sum + b);
        x ^= b;
    }
    return {data.empty() ? std::uint8_t{0} : data[0], static_cast<std::uint8_t>(data.size()), sum,
            static_cast<std::uint8_t>(x ^ 0xFF)};
}

void DebugMonitor::answerHwInfo(std::vector<std::uint8_t>& out) {
    piece_ = Piece::None;
    const std::array<std::uint8_t, 4> a = hwInfoAnswer(hwData_);
    out.insert(out.end(), a.begin(), a.end());
    hwData_.clear();
    ++stats_.hwInfoRequests;
}

void DebugMonitor::idle(std::uint64_t nowMs, std::vector<std::uint8_t>& out) {
    if (piece_ == Piece::HwInfo && nowMs - lastByteMs_ > pieceTimeoutMs_) answerHwInfo(out);
}

void DebugMonitor::resetLine() {
    piece_ = Piece::None;
    hwData_.clear();
    groupCount_ = 0;
    pending_.clear();
    vgaMatched_ = 0;
    loader_.abandon();
}

void DebugMonitor::receive(std::uint8_t b, std::uint64_t nowMs, std::vector<std::uint8_t>& out,
                           bool afterQuiet) {
    if (afterQuiet && nowMs - lastByteMs_ > pieceTimeoutMs_) {
        // A hardware-information request ends when its data stops.
        if (piece_ == Piece::HwInfo) answerHwInfo(out);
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
        // A burst write whose data stopped coming is forgotten the same way.
        if (loader_.inBurstWrite()) {
            loader_.abandon();
            ++stats_.expiredPieces;
        }
    }
    lastByteMs_ = nowMs;
    loader_.lineByte(nowMs, baud_);

    if (loader_.inBurstWrite()) {
        loader_.burstWriteByte(b, nowMs, out);
        return;
    }

    switch (piece_) {
        case Piece::PairValue:
            piece_ = Piece::None;
            if (pieceReg_ == 0 && b == kHwInfoValue && wordFraming(family_) && !loader_.active()) {
                piece_ = Piece::HwInfo;
                hwData_.clear();
                return;
            }
            writeRegister(pieceReg_, b, out);
            return;
        case Piece::HwInfo:
            hwData_.push_back(b);
            if (b == kHwInfoEnd || hwData_.size() == kHwInfoDataMax) answerHwInfo(out);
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
    if (loader_.active()) {
        // The loader's data port and its lone chip-erase byte.
        if (b == 0xA4) {
            loader_.burstRead(nowMs, out);
            return;
        }
        if (b == 0x24) {
            loader_.beginBurstWrite();
            return;
        }
        if (b == 0x26 && !wordFraming(family_)) {
            loader_.chipErase(nowMs);
            return;
        }
    }
    if (b == 0xAD) {
        out.push_back(loader_.spiRead());
    } else if (b & 0x80) {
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
    if (reg == 0) loader_.linkMode(value);
    if (reg >= 0x26 && reg <= 0x2D) loader_.registerWritten(reg, value, lastByteMs_, out);
    if (reg == kCommandRegister && !wordFraming(family_)) commandBytes(&value, 1, out);
    matchVgaCode(reg, value);
}

void DebugMonitor::matchVgaCode(std::uint8_t reg, std::uint8_t value) {
    if (reg == kVgaSwitchCode[2 * vgaMatched_] && value == kVgaSwitchCode[2 * vgaMatched_ + 1]) {
        if (++vgaMatched_ == kVgaSwitchCode.size() / 2) {
            ++stats_.vgaSwitches;
            vgaMatched_ = 0;
        }
    } else {
        vgaMatched_ = reg == kVgaSwitchCode[0] && value == kVgaSwitchCode[1] ? 1 : 0;
    }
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
            // The firmware hands the board to its flash loader.
            ++stats_.upgradeRequests;
            loader_.setActive(true);
            break;
        case CommandAction::None:
            break;
    }
    if (r.hasReply && r.raw)
        out.insert(out.end(), r.reply.begin(), r.reply.end());
    else if (r.hasReply)
        frameReply(family_, r.reply, out);
}

}  // namespace zep::sim
