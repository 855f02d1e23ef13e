// Reply dispatch, the target print handler and the reply value helpers.
#include "link/replies.h"

#include "common/zepbase.h"

#include <cstdio>
#include <ctime>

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

namespace {

int millisecondsOf(std::chrono::system_clock::time_point t) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    return static_cast<int>(ms < 0 ? ms + 1000 : ms);
}

}  // namespace

std::string PlainLongTimeText(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&secs, &local);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return buf;
}

std::string LogHost::longTimeText(std::chrono::system_clock::time_point t) const {
    return PlainLongTimeText(t);
}

std::string TimeStampText(std::chrono::system_clock::time_point t, const std::string& longTime) {
    char ms[8];
    std::snprintf(ms, sizeof ms, "%3d", millisecondsOf(t));
    return "(" + longTime + "." + ms + ")";
}

std::string TimeStampText(std::chrono::system_clock::time_point t) {
    return TimeStampText(t, PlainLongTimeText(t));
}

std::string PrintText(const std::uint8_t* payload, std::size_t n, bool isText) {
    if (isText) {
        std::size_t end = 0;
        while (end < n && payload[end] != 0) ++end;
        return std::string(reinterpret_cast<const char*>(payload), end);
    }
    return HexBytesText(payload, n, true, {}, " ");
}

std::string PrintFileLine(const std::string& line) {
    std::string s = line.substr(0, 255);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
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
    const std::string body = PrintText(reply.payload, reply.length, isText);
    reply.text = body;
    LogHost* log = windows_.log;
    if (!log) return;
    std::string line = body;
    if (log->timeStamp()) {
        const auto now = clock().wallNow();
        line = TimeStampText(now, log->longTimeText(now)) + body;
    }
    if (log->saveToFile())
        log->addLine(PrintFileLine(line), true);
    else
        log->addLine(line, false);
}

}  // namespace zep::link
