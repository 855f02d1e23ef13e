// The 50 ms poll and the receive path: the resync after a lost place, the packet
// reader (packet_reader.h) and the dispatch of each finished packet to the owner
// of its exchange.
//
// The receive loop takes its decisions at packet boundaries only (the start of a
// chunk, after each packet and each stray byte), from what the owners have stated:
// a key reading takes every chunk; with nothing pending and the Log out of packet
// mode the bytes are traffic; a pending hardware row takes a 4-byte chunk; anything
// else goes to the packet reader.
#include "link/link.h"

#include <algorithm>

#include "platform/clock.h"

namespace zep::link {

void Link::ResetReceiver() {
    reader_.reset();
    reader_.setReplyCapacity(kMaxReplyPayload);
    keyCount_ = 0;
    pendingReply_ = rkNone;
    savedReply_ = rkNone;
    exchange_ = Expectation{};
    lostPlace();
}

void Link::lostPlace() {
    confirming_ = false;  // a held reply cannot be confirmed across the lost bytes
    // Also while already looking: bytes the resync held before the place was lost
    // again (bytes read past it, a reopened port) do not continue into what follows.
    resync_.start();
    hunting_ = true;
    provisional_ = false;
}

void Link::setPendingReply(int kind) {
    // A key answer is collected afresh for every key-reading session.
    if (kind == rkKeyRead && pendingReply_ != rkKeyRead) keyCount_ = 0;
    Expectation e;
    e.kind = kind;
    if (kind >= 0 && kind < static_cast<int>(std::size(owners_))) e.onReply = owners_[kind];
    applyExchange(std::move(e));
}

void Link::expect(Expectation e) {
    if (e.kind == rkKeyRead && pendingReply_ != rkKeyRead) keyCount_ = 0;
    applyExchange(std::move(e));
}

void Link::applyExchange(Expectation&& e) {
    confirming_ = false;  // a reply held for the request before is not this one's
    pendingReply_ = e.kind;
    if (e.kind != rkNone && e.kind != rkPrint)
        lastAnswer_.store(BoardAnswer::Waiting, std::memory_order_relaxed);
    reader_.setReplyCapacity(e.bulk ? kDumpBufferSize : kMaxReplyPayload);
    exchange_ = std::move(e);
}

void Link::setOwner(int kind, ReplyHandler handler) {
    if (kind >= 0 && kind < static_cast<int>(std::size(owners_))) owners_[kind] = std::move(handler);
}

void Link::expectHwRow(HwRowRequest request) { hwRow_ = std::move(request); }

bool Link::tmPollTimer() {
    // A worker holds the port: the poll stays away from it.
    if (leased()) return true;
    if (resetAfterLease_.exchange(false, std::memory_order_acq_rel)) ResetReceiver();
    if (portState_ == PortState::Failed) {
        pollStopped_ = true;
        return false;
    }
    // One poll buffer per read, as many reads as the port fills (up to a bound):
    // 2048 bytes per 50 ms is about 41 KB/s, less than half of what a board printing
    // at 921600 baud sends, and the rest would be lost in the driver.
    bool any = false;
    for (int i = 0; i < kMaxPollReads && portState_ != PortState::Failed; ++i) {
        const IoResult r = port_->read(poll_.data(), poll_.size(), 0);
        const std::size_t n = std::min(r.count, poll_.size());
        if (n > 0) {
            any = true;
            recordReceived(poll_.data(), n);
            if (hunting_ && !rawInput()) {
                const bool more = n == poll_.size() && i + 1 < kMaxPollReads;
                if (resync_.feed(poll_.data(), n, family_->framing, sync_, pendingLengths(), more)) {
                    hunting_ = false;
                    feedInStep(sync_.data(), sync_.size());
                }
            } else {
                cComReceiveData(poll_.data(), n);
            }
        }
        if (r.error == PortError::HungUp) {
            // Polling a device that is gone would only fail again every tick.
            port_->close();
            portState_ = PortState::Failed;
            pollStopped_ = true;
            tellPort(PortEventKind::Lost);
            return false;
        }
        if (!r.ok() || n < poll_.size()) break;
    }
    const std::uint64_t now = zep::clock().nowMs();
    if (any && provisional_) quietSinceMs_ = now;
    // A tick that brought nothing: the line is quiet, so the board is between packets.
    if (!any && confirming_ && !hunting_) settleHeldReply(true);
    if (!any && provisional_ && now >= quietSinceMs_ + kConfirmQuietMs) provisional_ = false;
    if (!any && hunting_ && port_->isOpen()) {
        const std::uint64_t quietBefore = resync_.stats().byQuietLine;
        const bool replyPending = pendingLengths() != 0;
        if (resync_.feed(nullptr, 0, family_->framing, sync_, pendingLengths())) {
            hunting_ = false;
            provisional_ = !replyPending && resync_.stats().byQuietLine != quietBefore;
            quietSinceMs_ = now;
            feedInStep(sync_.data(), sync_.size());
        }
    }
    if (afterPoll_) afterPoll_();
    return true;
}

void Link::holdReply(const PacketEvent& packet) {
    heldEvent_ = packet;
    heldPayload_.assign(packet.payload, packet.payload + packet.length);
    confirming_ = true;
}

void Link::settleHeldReply(bool confirmed) {
    confirming_ = false;
    if (!confirmed) {
        lostPlace();
        return;
    }
    heldEvent_.payload = heldPayload_.data();
    DispatchReply(heldEvent_);
}

bool Link::rawInput() const {
    // Bytes that are not cut into packets at all: traffic for the Log, key answers.
    return pendingReply_ == rkKeyRead || (pendingReply_ == rkNone && !packetMode_);
}

ReplyLengths Link::pendingLengths() const {
    if (pendingReply_ == rkNone || pendingReply_ == rkKeyRead || exchange_.bulk) return 0;
    return exchange_.lengths;
}

void Link::feedInStep(const std::uint8_t* bytes, std::size_t n) {
    if (n > 0) cComReceiveData(bytes, n);
}

void Link::cComReceiveData(const std::uint8_t* bytes, std::size_t n) {
    if (leased()) return;
    std::size_t pos = 0;
    while (pos < n) {
        const std::size_t rest = n - pos;

        if (confirming_) {
            const bool printBegins = (bytes[pos] & 0xA0) == 0xA0;
            settleHeldReply(printBegins);
            if (!printBegins) return;  // what follows is out of step with it
            continue;
        }
        if (pendingReply_ == rkKeyRead) {
            while (keyCount_ < 3 && pos < n) keyBytes_[keyCount_++] = bytes[pos++];
            if (keyCount_ == 3) {
                keyCount_ = 0;
                Reply r;
                r.kind = rkKeyRead;
                r.payload = keyBytes_;
                r.length = 3;
                r.announced = 3;
                if (exchange_.onReply) exchange_.onReply(r);
            }
            return;
        }
        if (pendingReply_ == rkNone && !packetMode_) {
            LogTraffic(Direction::Received, bytes + pos, rest);
            return;
        }
        if (hwRow_) {
            if (pendingReply_ == rkNone) {
                if (rest == 4) {
                    HwRowRequest row = std::move(*hwRow_);
                    hwRow_.reset();
                    if (row.deliver) row.deliver(bytes + pos);
                    return;
                }
            } else {
                HwRowRequest row = std::move(*hwRow_);
                hwRow_.reset();
                if (row.abandon) row.abandon();
            }
        }

        const bool bulk = exchange_.bulk && pendingReply_ == exchange_.kind;
        const std::size_t keptBefore = reader_.kept();
        const bool wasInPayload = reader_.inPayload();
        PacketEvent ev;
        const bool wasInPrint = reader_.inPrint();
        pos += reader_.feed(bytes + pos, rest, pendingReply_ != rkNone, ev);
        // A print packet begins: the pending kind waits behind it.
        if (!wasInPrint && reader_.inPrint()) {
            savedReply_ = pendingReply_;
            pendingReply_ = rkPrint;
        }
        const bool stored = reader_.kept() != keptBefore || (!wasInPayload && reader_.kept() > 0);
        if (bulk && stored && !reader_.inPrint() && ev.kind != PacketEventKind::Print && exchange_.onProgress)
            exchange_.onProgress(static_cast<std::uint32_t>(reader_.kept()));
        switch (ev.kind) {
            case PacketEventKind::Print:
                provisional_ = false;            // a whole print confirms the place
                if (pendingReply_ != rkPrint) {  // a print that was complete in its header
                    savedReply_ = pendingReply_;
                    pendingReply_ = rkPrint;
                }
                DispatchReply(ev);
                break;
            case PacketEventKind::Reply: {
                const bool fits =
                    exchange_.lengths == kAnyLength || (exchange_.lengths & LengthBit(ev.length));
                const bool sure = exchange_.sure == kAnyLength || (exchange_.sure & LengthBit(ev.length));
                if (fits && !sure)
                    holdReply(ev);
                else
                    DispatchReply(ev);
                break;
            }
            case PacketEventKind::Stray:
            case PacketEventKind::None:
                break;
        }
    }
}

}  // namespace zep::link
