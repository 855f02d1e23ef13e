/*
 * Cuts a byte stream into packets with a state machine that can stop at any byte and resume on the
 * next call. Header bytes gather in feed, startPayload turns them into a length and a keep limit,
 * and complete fills the event once no payload bytes remain. One call yields at most one event, so
 * the caller feeds the untaken bytes again.
 */
#include "link/packet_reader.h"

#include <algorithm>

namespace zep::link {

PacketReader::PacketReader(Framing framing) : framing_(framing) { payload_.reserve(kMaxReplyPayload); }

// Takes effect at the next header: startPayload copies it into capacity_, so a payload under way
// keeps its limit.
void PacketReader::setReplyCapacity(std::size_t n) { replyCapacity_ = std::max<std::size_t>(n, 1); }

void PacketReader::reset() {
    inPayload_ = false;
    print_ = false;
    headerCount_ = 0;
    headerLength_ = 0;
    announced_ = 0;
    remaining_ = 0;
    payload_.clear();
}

void PacketReader::startPayload() {
    const std::uint8_t h = header_[0];
    std::uint32_t length;
    print_ = false;
    if (h & 0x80) {
        if (h & 0x20) {
            print_ = true;
            printIsText_ = (h & 0x10) != 0;
        }
        // High byte first: 0xC0 0x01 0x2C gives 256 + 44 = 300.
        length = (h & 0x40) ? header_[1] * 256u + header_[2] : header_[1];
    } else {
        length = h;
    }
    // A word-framed reply of 5 bytes gets pad 3, so 8 bytes are consumed while announced_ stays 5.
    const std::uint32_t pad = framing_ == Framing::Word && length % 4 != 0 && !print_ ? 4 - length % 4 : 0;
    announced_ = length;
    remaining_ = length + pad;
    capacity_ = print_ ? kMaxReplyPayload : replyCapacity_;
    headerCount_ = 0;
    headerLength_ = 0;
    payload_.clear();
    inPayload_ = true;
}

void PacketReader::complete(PacketEvent& event) {
    inPayload_ = false;
    event.kind = print_ ? PacketEventKind::Print : PacketEventKind::Reply;
    event.printIsText = print_ && printIsText_;
    event.payload = payload_.data();
    // Padding may have been stored too: 5 announced with 8 stored reports 5, while 300 announced
    // with 255 stored reports 255.
    event.length = std::min<std::size_t>(announced_, payload_.size());
    event.announced = announced_;
}

std::size_t PacketReader::feed(const std::uint8_t* bytes, std::size_t n, bool expectingReply,
                               PacketEvent& event) {
    event = PacketEvent{};
    std::size_t pos = 0;
    if (!inPayload_) {
        if (n == 0) return 0;
        if (headerCount_ == 0) {
            const std::uint8_t b = bytes[0];
            if (!expectingReply && (b & 0xA0) != 0xA0) {
                event.kind = PacketEventKind::Stray;
                event.stray = b;
                return 1;
            }
            if (framing_ == Framing::Word)
                headerLength_ = 4;
            else
                headerLength_ = b < 0x80 ? 1 : ((b & 0x40) ? 3 : 2);
        }
        while (headerCount_ < headerLength_ && pos < n) header_[headerCount_++] = bytes[pos++];
        if (headerCount_ < headerLength_) return pos;
        startPayload();
        if (remaining_ == 0) {
            complete(event);
            return pos;
        }
    }
    const std::size_t take = std::min<std::size_t>(n - pos, remaining_);
    // The inner min keeps the unsigned subtraction from wrapping; at the limit, store is 0.
    const std::size_t store = std::min(take, capacity_ - std::min(capacity_, payload_.size()));
    payload_.insert(payload_.end(), bytes + pos, bytes + pos + store);
    pos += take;
    remaining_ -= static_cast<std::uint32_t>(take);
    if (remaining_ == 0) complete(event);
    return pos;
}

}  // namespace zep::link
