// Reply dispatch, the target print handler and the reply value helpers.
#include "link/replies.h"

#include "common/zepbase.h"

#include "link/link.h"
#include "platform/clock.h"

namespace zep::link {

std::uint32_t ReplyValue(const std::uint8_t* payload, std::size_t n, bool firstByteFirst) {
    std::uint32_t v = 0;
    if (n == 8) {
        for (std::size_t i = 4; i < 8; ++i) v = (v << 8) | payload[i];
    } else if (firstByteFirst) {
        for (std::size_t i = 0; i < n; ++i) v = (v << 8) | payload[i];
    } else {
        for (std::size_t i = n; i > 0; --i) v = (v << 8) | payload[i - 1];
    }
    return v;
}

std::string PrintText(const std::uint8_t* payload, std::size_t n, bool isText) {
    if (isText) {
        std::size_t end = 0;
        while (end < n && payload[end] != 0) ++end;
        return std::string(reinterpret_cast<const char*>(payload), end);
    }
    return HexBytesText(payload, n, true, {}, " ");
}

std::string ValueText(const FamilyRow& family, int kind, std::uint32_t value, std::size_t n) {
    const bool eight = family.accessDigits == 8 && (kind == rkAccess || kind == rkScript);
    return HexText(value, eight ? 8 : static_cast<int>(2 * n));
}

void Link::DispatchReply(const PacketEvent& packet) {
    Reply r;
    r.payload = packet.payload;
    r.length = packet.length;
    r.announced = packet.announced;
    if (packet.kind == PacketEventKind::Print) {
        r.kind = rkPrint;
        pendingReply_ = savedReply_;
        OnTargetPrint(r, packet.printIsText);
        if (observer_) observer_(r);
        return;
    }
    // pendingReply moves on before the owner runs, so that an owner which sends a
    // follow-up request (a byte write writing its word back) keeps the kind it sets.
    r.kind = pendingReply_;
    r.fits = exchange_.lengths == kAnyLength || (exchange_.lengths & LengthBit(r.length)) != 0;
    if (pendingReply_ != rkNone)
        lastAnswer_.store(r.fits ? BoardAnswer::Answered : BoardAnswer::Misfit, std::memory_order_relaxed);
    Expectation e = std::move(exchange_);
    exchange_ = Expectation{};
    pendingReply_ = rkNone;
    reader_.setReplyCapacity(kMaxReplyPayload);
    if (e.onReply) {
        e.onReply(r);
    } else {
        r.value = ReplyValue(r.payload, r.length, false);
        r.text = ValueText(*family_, r.kind, r.value, r.length);
    }
    // A reply that cannot be the answer says the receiver is out of step.
    if (!r.fits) lostPlace();
    if (observer_) observer_(r);
}

void Link::OnTargetPrint(Reply& reply, bool isText) {
    reply.text = PrintText(reply.payload, reply.length, isText);
    tell(PrintEvent{reply.text, clock().wallNow()});
}

}  // namespace zep::link
