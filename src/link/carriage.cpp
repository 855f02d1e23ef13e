// Host-to-board primitives: board registers, raw and paced sends, the command carriage.
#include <cstdio>

#include "common/zepbase.h"
#include "link/link.h"
#include "link/packet_reader.h"
#include "link/requests.h"
#include "link/resync.h"
#include "platform/clock.h"

namespace zep::link {

namespace {

// A port that accepts nothing for this many tries (1 ms apart) is given up.
constexpr int kStalledWrites = 1000;
// A board-register answer behind prints: how long to look for it, and the pause
// that tells the line is between packets (a byte at 57600 baud takes 0.17 ms).
constexpr std::uint64_t kAnswerWaitMs = 300;
constexpr int kQuietMs = 3;
// Quiet ticks in a row that tell a line that was printing is between packets.
constexpr int kQuietTicks = 10;
// How long a line on which a register read found bytes counts as printing.
constexpr std::uint64_t kPrintingMs = 1000;
// Requests sent for one register read when what looked like its answer was a byte
// in the middle of a print.
constexpr int kAnswerRequests = 3;

// Whether the bytes are print packets back to back up to their end (the last one may
// still be coming).
bool PrintsUpToTheEnd(const std::uint8_t* bytes, std::size_t n, Framing framing) {
    std::size_t at = 0;
    while (at < n) {
        std::size_t payload = 0;
        bool text = false;
        const std::size_t whole = PlausiblePrint(bytes + at, n - at, framing, payload, text);
        if (whole == 0) return PlausiblePrintStart(bytes + at, n - at, framing);
        at += whole;
    }
    return true;
}

}  // namespace

bool Link::WriteBoardRegister(std::uint8_t reg, std::uint8_t value) {
    const std::uint8_t pair[2] = {reg, value};
    return WriteRaw(pair, 2);
}

int Link::ReadBoardRegister(std::uint8_t reg, std::uint32_t waitMs) {
    if (!mayUsePort()) return -1;
    // The answer is one unframed byte between two packets. Whatever the firmware
    // printed before the read would be taken for it, so the input is read off first
    // (without flushing the output, which may still hold the pairs just written),
    // up to a packet boundary: a quiet moment, or prints in a row. From there on the
    // bytes are cut into packets, and the first byte that starts none is the answer,
    // however many prints the firmware had queued before it.
    const Framing framing = family_->framing;
    PacketReader packets(framing);
    Resync hunt;
    std::vector<std::uint8_t> tail;
    std::uint8_t buf[512];
    bool consumed = false;
    // Bytes found on the line now or by a read shortly before: the board prints.
    bool printing = readHeardPrints_ && clock().nowMs() - readHeardMs_ < kPrintingMs;
    const auto heard = [&](const std::uint8_t* bytes, std::size_t n) {
        if (n == 0) return;
        recordReceived(bytes, n);
        printing = readHeardPrints_ = true;
        readHeardMs_ = clock().nowMs();
    };
    const auto take = [&](const std::uint8_t* bytes, std::size_t n) {
        PacketEvent ev;
        for (std::size_t pos = 0; pos < n;) pos += packets.feed(bytes + pos, n - pos, false, ev);
    };
    // Reads up to a packet boundary and leaves the packet reader there, fed whatever
    // came after it; pending: bytes already read that come first. False when the port
    // failed or no boundary showed in time.
    const auto findBoundary = [&](const std::vector<std::uint8_t>& pending) {
        hunt.start();
        packets.reset();
        if (!pending.empty() && hunt.feed(pending.data(), pending.size(), framing, tail)) {
            take(tail.data(), tail.size());
            return true;
        }
        const std::uint64_t huntEnd = clock().nowMs() + kAnswerWaitMs;
        int quietTicks = 0;
        for (;;) {
            const IoResult r = port_->read(buf, sizeof buf, kQuietMs);
            if (!r.ok()) return false;
            if (r.count == 0) {
                // A line quiet all along is between packets. On one that prints,
                // a quiet tick may be the board's side held up in the middle of a print
                // (a busy machine): there the boundary needs prints starting right
                // after the quiet, or the line staying quiet for long.
                if (!printing || ++quietTicks >= kQuietTicks) return true;
                continue;
            }
            consumed = true;
            heard(buf, r.count);
            if (quietTicks > 0 && PrintsUpToTheEnd(buf, r.count, framing)) {
                take(buf, r.count);
                return true;
            }
            quietTicks = 0;
            if (hunt.feed(buf, r.count, framing, tail)) {
                // Prints in a row: take them up to where the line is now.
                take(tail.data(), tail.size());
                return true;
            }
            if (clock().nowMs() >= huntEnd) return false;
        }
    };
    // What has queued up so far may hold anything (bytes garbled by a speed change):
    // it is dropped, and the boundary is looked for in what comes after it.
    for (;;) {
        const IoResult r = port_->read(buf, sizeof buf, 0);
        if (!r.ok()) return -1;
        if (r.count == 0) break;
        consumed = true;
        heard(buf, r.count);
    }

    // A boundary that was not one (the line held up mid-print) makes the reader take
    // a byte of a print for the answer. On a line that was printing, the answer is
    // therefore taken only when prints, or a quiet line, follow it; otherwise the
    // boundary is looked for again from there and the register asked again (reading
    // it changes nothing on the board).
    std::vector<std::uint8_t> after;
    for (int request = 0; request < kAnswerRequests; ++request) {
        if (!findBoundary(after)) return -1;
        after.clear();
        if (consumed) lostPlace();  // bytes the receiver never saw

        if (!port_->writeByte(static_cast<std::uint8_t>(0x80 | reg)).ok()) return -1;
        clock().sleepMs(waitMs);
        const std::uint64_t deadline = clock().nowMs() + kAnswerWaitMs;
        bool misread = false;
        while (!misread) {
            const IoResult r = port_->read(buf, sizeof buf, 0);
            if (!r.ok()) return -1;
            for (std::size_t pos = 0; pos < r.count;) {
                PacketEvent ev;
                pos += packets.feed(buf + pos, r.count - pos, false, ev);
                if (ev.kind != PacketEventKind::Stray) continue;
                after.assign(buf + pos, buf + r.count);
                // A quiet line until this byte: nothing to mistake it for.
                const bool quietLine = !printing && pos == 1;
                if (r.count > 1) {
                    heard(buf, r.count);
                    lostPlace();
                }
                if (quietLine) return ev.stray;
                if (after.empty()) {
                    const IoResult more = port_->read(buf, sizeof buf, kQuietMs);
                    if (!more.ok()) return -1;
                    heard(buf, more.count);
                    after.assign(buf, buf + more.count);
                }
                if (PrintsUpToTheEnd(after.data(), after.size(), framing)) {
                    if (!after.empty()) lostPlace();
                    return ev.stray;
                }
                misread = true;
                break;
            }
            if (misread) break;
            if (r.count > 0) {
                heard(buf, r.count);
                lostPlace();
            }
            if (r.count == 0 && clock().nowMs() >= deadline) return -1;
            if (r.count == 0) {
                // Only prints so far, or nothing yet: the answer may still come behind
                // them, or after a while from a board held up on a busy machine.
                clock().sleepMs(1);
            }
        }
        consumed = true;
        lostPlace();
    }
    return -1;
}

void Link::SendLinkSetup() {
    WriteBoardRegister(0, family_->setupReg0);
    WriteBoardRegister(1, family_->setupReg1);
}

bool Link::WriteRaw(const std::uint8_t* bytes, std::size_t n) {
    // The port belongs to the worker holding it.
    if (!mayUsePort()) return false;
    std::size_t sent = 0;
    int stalled = 0;
    bool ok = true;
    while (sent < n) {
        const IoResult r = port_->write(bytes + sent, n - sent);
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
    recordSent(bytes, sent);
    return ok;
}

void Link::recordSent(const std::uint8_t* bytes, std::size_t n) {
    if (n > 0 && onHomeThread()) tell(TrafficEvent{TrafficKind::Wire, Direction::Sent, bytes, n});
}

void Link::recordReceived(const std::uint8_t* bytes, std::size_t n) {
    if (n == 0 || !onHomeThread()) return;
    tell(TrafficEvent{TrafficKind::Wire, Direction::Received, bytes, n});
    if (const auto seen = probe_.feed(bytes, n, family_->framing))
        tell(FamilyHintEvent{family_->name, *seen});
}

std::uint32_t Link::piecePause() const {
    if (!onHomeThread()) return leaseDelayLen_;
    return static_cast<std::uint32_t>(settings_.DelayLen < 0 ? 0 : settings_.DelayLen);
}

bool Link::SendRawPaced(const std::uint8_t* bytes, std::size_t n) {
    if (!family_->pacedPieces) return WriteRaw(bytes, n);
    const std::uint32_t pause = piecePause();
    for (std::size_t i = 0; i < n; i += 2) {
        if (!WriteRaw(bytes + i, n - i < 2 ? n - i : 2)) return false;
        clock().sleepMs(pause);
    }
    return true;
}

bool Link::SendTransparent(const std::uint8_t* bytes, std::size_t n) {
    if (!mayUsePort()) return false;
    std::size_t sent = 0;
    bool ok = true;
    if (family_->pacedPieces) {
        const std::uint32_t pause = piecePause();
        while (sent < n) {
            const std::size_t piece = n - sent < 2 ? n - sent : 2;
            const IoResult r = port_->write(bytes + sent, piece);
            sent += r.count;
            if (!r.ok() || r.count != piece) {
                ok = false;
                break;
            }
            clock().sleepMs(pause);
        }
    } else if (n > 0) {
        const IoResult r = port_->write(bytes, n);
        sent = r.count;
        ok = r.ok() && r.count == n;
    }
    recordSent(bytes, sent);
    return ok;
}

bool Link::SendCommand(const std::uint8_t* bytes, std::size_t n) {
    const std::vector<std::uint8_t> carried = CarryCommand(family_->kind, bytes, n);
    if (carried.empty()) return true;
    return SendRawPaced(carried.data(), carried.size());
}

void Link::LogTraffic(Direction d, const std::uint8_t* bytes, std::size_t n) {
    tell(TrafficEvent{TrafficKind::Raw, d, bytes, n});
}

}  // namespace zep::link
