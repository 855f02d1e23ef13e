// The packet reader: bytes from the board in, print, reply and stray-byte events
// out, in either framing. Pure: it knows nothing of who asked for a reply; the
// dispatcher tells it, for every step, whether a reply is expected and how many
// payload bytes to keep.
//
// Packets: a header, then the payload. Word framing (ZP6610) has a 4-byte header;
// byte framing has 1 byte (length below 0x80), 2 bytes (bit 0x40 clear: length in the
// second byte) or 3 bytes (length in the second and third). A first byte with bits 0x80
// and 0x20 starts a print packet, which may come at any time; bit 0x10 marks a text
// print. Word-framed replies are padded to a multiple of 4 bytes.
//
// Decisions where the line can disagree with the buffers:
// - A payload of 0 bytes is an empty packet at once; the bytes after the header are
//   never taken as its payload.
// - A payload longer than what is kept (255 bytes for replies and prints, the dump
//   buffer for a bulk reply) keeps its first bytes; the rest is read and discarded so
//   that the next header is found where it is, and the packet is still complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/family.h"

namespace zep::link {

// Payload bytes a reply or print keeps (the reply buffer's 8-bit length byte).
constexpr std::size_t kMaxReplyPayload = 255;

enum class PacketEventKind { None, Print, Reply, Stray };

struct PacketEvent {
    PacketEventKind kind = PacketEventKind::None;
    bool printIsText = false;
    // The kept payload (valid until the next feed or reset): at most the capacity.
    const std::uint8_t* payload = nullptr;
    std::size_t length = 0;
    // The payload length the header announced (padding not counted).
    std::uint32_t announced = 0;
    std::uint8_t stray = 0;  // the discarded byte of a Stray event
};

class PacketReader {
public:
    explicit PacketReader(Framing framing = Framing::Word);

    void setFraming(Framing f) { framing_ = f; }
    Framing framing() const { return framing_; }
    // Reply payload bytes kept from now on (at least 1); prints always keep 255.
    void setReplyCapacity(std::size_t n);

    // Back to idle: no header byte held, not in a payload.
    void reset();
    bool idle() const { return !inPayload_ && headerCount_ == 0; }
    bool inPayload() const { return inPayload_; }
    bool inPrint() const { return inPayload_ && print_; }
    // Payload bytes kept so far of the packet being collected.
    std::size_t kept() const { return payload_.size(); }

    // Consumes bytes until one event is complete or the bytes run out, and returns how
    // many it took. expectingReply: a reply is pending, so that any first byte starts a
    // header; otherwise a first byte that does not start a print is a stray byte.
    // Whether a reply is expected is read only when a header begins.
    std::size_t feed(const std::uint8_t* bytes, std::size_t n, bool expectingReply, PacketEvent& event);

private:
    void startPayload();
    void complete(PacketEvent& event);

    Framing framing_;
    std::size_t replyCapacity_ = kMaxReplyPayload;
    bool inPayload_ = false;
    bool print_ = false;
    bool printIsText_ = false;
    std::uint8_t header_[4] = {};
    int headerCount_ = 0;
    int headerLength_ = 0;
    std::uint32_t announced_ = 0;
    std::uint32_t remaining_ = 0;  // payload bytes still to come, padding included
    std::size_t capacity_ = kMaxReplyPayload;
    std::vector<std::uint8_t> payload_;
};

}  // namespace zep::link
