#include "link/resync.h"

#include <algorithm>

namespace zep::link {

namespace {

// Characters no firmware log line holds: the C0 controls other than tab, line feed,
// carriage return and the terminating zero.
bool textByteOk(std::uint8_t b) { return b >= 0x20 || b == 0 || b == '\t' || b == '\n' || b == '\r'; }

}  // namespace

std::size_t PlausiblePrint(const std::uint8_t* bytes, std::size_t n, Framing framing, std::size_t& payloadOut,
                           bool& textOut) {
    if (n == 0) return 0;
    const std::uint8_t h = bytes[0];
    if ((h & 0xA0) != 0xA0) return 0;
    const std::size_t header = framing == Framing::Word ? 4 : ((h & 0x40) ? 3 : 2);
    if (n < header) return 0;
    const std::uint32_t length = (h & 0x40) ? bytes[1] * 256u + bytes[2] : bytes[1];
    if (length == 0 || length > Resync::kMaxPlausiblePrint) return 0;
    if (n < header + length) return 0;
    const bool text = (h & 0x10) != 0;
    if (text) {
        for (std::size_t i = 0; i < length; ++i)
            if (!textByteOk(bytes[header + i])) return 0;
    }
    payloadOut = length;
    textOut = text;
    return header + length;
}

bool PlausiblePrintStart(const std::uint8_t* bytes, std::size_t n, Framing framing) {
    if (n == 0) return false;
    const std::uint8_t h = bytes[0];
    if ((h & 0xA0) != 0xA0) return false;
    const std::size_t header = framing == Framing::Word ? 4 : ((h & 0x40) ? 3 : 2);
    if (n < header) return true;
    const std::uint32_t length = (h & 0x40) ? bytes[1] * 256u + bytes[2] : bytes[1];
    if (length == 0 || length > Resync::kMaxPlausiblePrint || n >= header + length) return false;
    if (h & 0x10) {
        for (std::size_t i = header; i < n; ++i)
            if (!textByteOk(bytes[i])) return false;
    }
    return true;
}

std::size_t PlausibleReply(const std::uint8_t* bytes, std::size_t n, Framing framing, ReplyLengths lengths) {
    if (n == 0 || lengths == 0) return 0;
    const std::uint8_t h = bytes[0];
    if ((h & 0xA0) == 0xA0) return 0;
    std::size_t header;
    if (framing == Framing::Word)
        header = 4;
    else
        header = h < 0x80 ? 1 : ((h & 0x40) ? 3 : 2);
    if (n < header) return 0;
    std::uint32_t length = h;
    if (h & 0x80) length = (h & 0x40) ? bytes[1] * 256u + bytes[2] : bytes[1];
    if (lengths != kAnyLength && !(lengths & LengthBit(length))) return 0;
    if (length == 0 || length > 255) return 0;
    const std::uint32_t pad = framing == Framing::Word && length % 4 != 0 ? 4 - length % 4 : 0;
    if (n < header + length + pad) return 0;
    return header + length + pad;
}

bool PlausibleReplyStart(const std::uint8_t* bytes, std::size_t n, Framing framing, ReplyLengths lengths) {
    if (n == 0 || lengths == 0) return false;
    const std::uint8_t h = bytes[0];
    if ((h & 0xA0) == 0xA0) return false;
    const std::size_t header = framing == Framing::Word ? 4 : (h < 0x80 ? 1 : ((h & 0x40) ? 3 : 2));
    if (n < header) return true;
    std::uint32_t length = h;
    if (h & 0x80) length = (h & 0x40) ? bytes[1] * 256u + bytes[2] : bytes[1];
    if (length == 0 || length > 255) return false;
    if (lengths != kAnyLength && !(lengths & LengthBit(length))) return false;
    const std::uint32_t pad = framing == Framing::Word && length % 4 != 0 ? 4 - length % 4 : 0;
    return n < header + length + pad;
}

void Resync::start() {
    stats_.droppedBytes += held_.size();
    held_.clear();
    quietHolds_ = 0;
    ++stats_.hunts;
}

bool Resync::feed(const std::uint8_t* bytes, std::size_t n, Framing framing, std::vector<std::uint8_t>& out,
                  ReplyLengths replyLengths, bool moreQueued) {
    out.clear();
    const bool quiet = n == 0;
    if (!quiet) quietHolds_ = 0;
    held_.insert(held_.end(), bytes, bytes + n);
    if (held_.size() > kMaxHeld) {
        const std::size_t drop = held_.size() - kMaxHeld;
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(drop));
        stats_.droppedBytes += drop;
    }
    // What is already queued behind these bytes may be garbled: decide on all of it.
    if (moreQueued && !quiet) return false;
    const std::uint8_t* h = held_.data();
    const std::size_t size = held_.size();

    // A board that says nothing but the answer: one reply and then a quiet line.
    if (quiet && size > 0 && PlausibleReply(h, size, framing, replyLengths) == size) {
        out.assign(held_.begin(), held_.end());
        ++stats_.byQuietLine;
        held_.clear();
        return true;
    }
    std::size_t holdFrom = size;
    for (std::size_t p = 0; p < size; ++p) {
        std::size_t q = p, payload = 0, packets = 0;
        bool anyBytePrint = false, replySeen = false;
        for (;;) {
            std::size_t len = 0;
            bool text = false;
            const std::size_t whole = PlausiblePrint(h + q, size - q, framing, len, text);
            if (whole == 0) {
                // The reply stands behind a print: at the head of a chain it may be the
                // tail of a print whose first header byte was lost (a byte print of 8
                // bytes reads as an 8-byte reply from its length byte on).
                const std::size_t reply =
                    replySeen || packets == 0 ? 0 : PlausibleReply(h + q, size - q, framing, replyLengths);
                if (reply == 0) break;
                replySeen = true;
                q += reply;
                ++packets;
                continue;
            }
            q += whole;
            payload += len;
            ++packets;
            anyBytePrint = anyBytePrint || !text;
        }
        // The packets must run up to the newest byte (the last one may still be
        // coming): a chain with anything else behind it is older than bytes that were
        // garbled after it (a speed change), and a receiver starting there would walk
        // into them.
        const bool reachesEnd =
            q == size || PlausiblePrintStart(h + q, size - q, framing) ||
            (!replySeen && packets > 0 && PlausibleReplyStart(h + q, size - q, framing, replyLengths));
        const bool enough = reachesEnd && packets >= (anyBytePrint ? 3u : 2u) && payload >= kChainBytes;
        // On a quiet line, whole prints that end exactly at the end are as good.
        const bool endsAtQuiet = quiet && packets > 0 && q == size;
        if (quiet && packets > 0 && q < size && holdFrom == size &&
            PlausiblePrintStart(h + q, size - q, framing))
            holdFrom = p;
        if (enough || endsAtQuiet) {
            out.assign(held_.begin() + static_cast<std::ptrdiff_t>(p), held_.end());
            stats_.droppedBytes += p;
            ++(enough ? stats_.byPrints : stats_.byQuietLine);
            held_.clear();
            return true;
        }
    }
    if (quiet) {
        // Whole prints and then the beginning of one, or the beginning of one behind
        // anything: the board may still be sending that packet.
        std::size_t from = holdFrom;
        for (std::size_t k = 0; k < from; ++k) {
            if (PlausiblePrintStart(h + k, size - k, framing)) {
                from = k;
                break;
            }
        }
        if (from < size && quietHolds_ < kQuietHolds) {
            ++quietHolds_;
            held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(from));
            stats_.droppedBytes += from;
            return false;
        }
        quietHolds_ = 0;
        stats_.droppedBytes += held_.size();
        held_.clear();
        ++stats_.byQuietLine;
        return true;
    }
    return false;
}

}  // namespace zep::link
