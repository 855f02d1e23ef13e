// The 50 ms poll and the packet receiver.
//
// Packets: a header, then the payload. Word framing (ZP6610) has a 4-byte header;
// byte framing has 1 byte (length below 0x80), 2 bytes (bit 0x40 clear: length in the
// second byte) or 3 bytes (length in the second and third). A first byte with bits 0x80
// and 0x20 starts a print packet, which may come at any time.
//
// Decisions where the line can disagree with the buffers:
// - A payload of 0 bytes is dispatched as an empty packet at once; the bytes after the
//   header are never taken as its payload.
// - A payload longer than 255 bytes keeps its first 255 bytes in the reply buffer; the
//   rest is read and discarded so that the next header is found where it is, and the
//   packet is still dispatched. The dump buffer stops filling at its size.
// - A key answer shorter than 3 bytes is kept and completed by the next chunk.
#include "link/link.h"

#include <algorithm>

namespace zep::link {

void Link::ResetReceiver() {
    inPayload_ = false;
    remaining_ = 0;
    headerCount_ = 0;
    headerLength_ = 0;
    pad_ = 0;
    announced_ = 0;
    dumpCount_ = 0;
    keyCount_ = 0;
    pendingReply_ = rkNone;
    savedReply_ = rkNone;
}

bool Link::tmPollTimer() {
    if (portState_ == psFailed) {
        pollStopped_ = true;
        return false;
    }
    // One poll buffer per read, as many reads as the port fills (up to a bound):
    // 2048 bytes per 50 ms is about 41 KB/s, less than half of what a board printing
    // at 921600 baud sends, and the rest would be lost in the driver.
    for (int i = 0; i < kMaxPollReads && portState_ != psFailed; ++i) {
        const IoResult r = port_.read(poll_.data(), poll_.size(), 0);
        const std::size_t n = std::min(r.count, poll_.size());
        if (n > 0) {
            if (windows_.note) windows_.note->RecordTraffic(poll_.data(), n, true);
            cComReceiveData(poll_.data(), n);
        }
        if (r.error == PortError::HungUp) {
            // Polling a device that is gone would only fail again every tick.
            const std::string device = port_.device();
            port_.close();
            portState_ = psFailed;
            pollStopped_ = true;
            if (windows_.frame) windows_.frame->portLost(device);
            return false;
        }
        if (!r.ok() || n < poll_.size()) break;
    }

    if (DumpHost* dump = windows_.dump) {
        const std::uint32_t done = dump->doneCount();
        const std::uint32_t total = dump->totalBytes();
        if (pendingReply_ == rkNone && done < total && dump->collecting()) {
            dump->SendNextDumpRequest();
        } else if (done == total || !dump->dumpActive()) {
            dump->FinishDump();
        }
    }
    return true;
}

void Link::startPayload() {
    const std::uint8_t h = header_[0];
    std::uint32_t length;
    if (h & 0x80) {
        if (h & 0x20) {
            savedReply_ = pendingReply_;
            pendingReply_ = rkPrint;
            printIsText_ = (h & 0x10) != 0;
        }
        length = (h & 0x40) ? header_[1] * 256u + header_[2] : header_[1];
    } else {
        length = h;
    }
    if (framing_ == Framing::Word && length % 4 != 0 && pendingReply_ != rkPrint) {
        pad_ = static_cast<int>(4 - length % 4);
    } else {
        pad_ = 0;
    }
    announced_ = length;
    remaining_ = static_cast<std::int32_t>(length) + pad_;
    headerCount_ = 0;
    headerLength_ = 0;
    reply_[0] = 0;
    inPayload_ = true;
}

void Link::finishPacket() {
    // The length byte counted stored bytes (padding included); the handler sees the
    // announced length, cut to what the buffer holds.
    reply_[0] = static_cast<std::uint8_t>(std::min<std::uint32_t>(announced_, kMaxReplyPayload));
    inPayload_ = false;
    DispatchReply();
}

void Link::cComReceiveData(const std::uint8_t* bytes, std::size_t n) {
    if (windows_.dump && windows_.dump->workerOwnsPort()) return;
    std::size_t pos = 0;
    while (pos < n) {
        const std::size_t rest = n - pos;

        if (pendingReply_ == rkKeyRead) {
            while (keyCount_ < 3 && pos < n) keyBytes_[keyCount_++] = bytes[pos++];
            if (keyCount_ == 3) {
                keyCount_ = 0;
                if (windows_.autoTest) windows_.autoTest->keyByte(keyBytes_[2]);
            }
            return;
        }
        if (pendingReply_ == rkNone && windows_.log && !windows_.log->packetMode()) {
            LogTraffic(Direction::Received, bytes + pos, rest);
            return;
        }
        if (windows_.hw && windows_.hw->hwInfoRow() != 0) {
            if (pendingReply_ == rkNone) {
                if (rest == 4) {
                    windows_.hw->deliverRow(bytes + pos);
                    return;
                }
            } else {
                windows_.hw->abandonRequest();
            }
        }

        if (!inPayload_) {
            if (headerCount_ == 0) {
                const std::uint8_t b = bytes[pos];
                if (pendingReply_ == rkNone && (b & 0xA0) != 0xA0) {
                    ++pos;  // stray byte while nothing is expected
                    continue;
                }
                if (framing_ == Framing::Word)
                    headerLength_ = 4;
                else
                    headerLength_ = b < 0x80 ? 1 : ((b & 0x40) ? 3 : 2);
            }
            while (headerCount_ < headerLength_ && pos < n) header_[headerCount_++] = bytes[pos++];
            if (headerCount_ < headerLength_) return;
            startPayload();
            if (remaining_ == 0) {
                finishPacket();
                continue;
            }
        }

        // In payload: as many bytes as the packet still wants.
        const std::size_t take = std::min<std::size_t>(n - pos, static_cast<std::size_t>(remaining_));
        const std::uint8_t* src = bytes + pos;
        if (windows_.dump && windows_.dump->bulkDump()) {
            const std::size_t room = kDumpBufferSize - dumpCount_;
            const std::size_t store = std::min(take, room);
            std::copy(src, src + store, dump_.begin() + dumpCount_);
            if (store > 0) {
                dumpCount_ += static_cast<std::uint32_t>(store);
                windows_.dump->setProgress(dumpCount_);
            }
        } else {
            const std::size_t held = reply_[0];
            const std::size_t store = std::min(take, kMaxReplyPayload - held);
            std::copy(src, src + store, reply_.begin() + 1 + static_cast<std::ptrdiff_t>(held));
            reply_[0] = static_cast<std::uint8_t>(held + store);
        }
        pos += take;
        remaining_ -= static_cast<std::int32_t>(take);
        if (remaining_ == 0) finishPacket();
    }
}

}  // namespace zep::link
