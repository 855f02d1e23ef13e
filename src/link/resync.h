// Finding the packet boundary again. After the port opens, after every speed change
// and whenever input was drained, the next byte need not start a packet: a board
// that prints all the time is usually in the middle of a print, and a speed change
// garbles what crosses meanwhile. A receiver that starts there stays out of step and
// takes print bytes for a reply.
//
// The boundary is found in one of two ways:
// - a poll tick that brings nothing: the line was quiet for a whole tick, so the
//   board is between packets. What was held before is handed on only when it reads
//   as whole print packets up to its end; otherwise it is dropped. Held bytes
//   that end in the beginning of a print (whole prints before it or not) are the
//   exception: on a loaded machine the
//   board's writer can stall for a tick in the middle of a packet, and dropping the
//   header would start the receiver inside the payload. Those bytes are kept for
//   a few quiet ticks (kQuietHolds) while the hunt goes on.
// - print packets in a row: from the first place where whole print packets follow
//   one another, each starting exactly where the one before ended, up to the newest
//   byte held (the last packet may still be coming), and carry enough payload to rule
//   out chance (kChainBytes, and one packet more when one of them is a byte print,
//   whose payload cannot be checked). Prints with anything else behind them are not
//   the boundary: bytes garbled by a speed change can sit behind clean prints that
//   were queued before it.
// While a reply is pending, one packet of a length the request can be answered with
// may stand among the prints (a reply to a request sent while the place was lost),
// behind one print at the least: what comes first is cut at an unknown place, and the
// tail of a print from its length byte on reads as a reply. Only a reply that is all
// the held bytes, followed by a quiet tick, stands alone (a board that does not print).
// A text print's payload is checked for control characters that no log line holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/exchange.h"
#include "link/family.h"

namespace zep::link {

struct ResyncStats {
    std::uint64_t hunts = 0;         // times the place was lost
    std::uint64_t byQuietLine = 0;   // boundaries found on a quiet tick
    std::uint64_t byPrints = 0;      // boundaries found from print packets in a row
    std::uint64_t droppedBytes = 0;  // bytes that were before the boundary
};

class Resync {
public:
    // Held bytes at the most; older ones are dropped (a line that never shows two
    // prints in a row in this much is not printing packets).
    static constexpr std::size_t kMaxHeld = 8192;
    // Payload bytes the print packets in a row must carry at least.
    static constexpr std::size_t kChainBytes = 24;
    // Quiet ticks a held print beginning survives before the line counts as idle.
    static constexpr int kQuietHolds = 4;
    // A print that announces more than this is not taken as a boundary.
    static constexpr std::uint32_t kMaxPlausiblePrint = 1024;

    // Start looking: whatever was held is dropped.
    void start();
    // The bytes of one poll tick (none: a quiet tick). True when the boundary is found:
    // out then holds the bytes from the boundary on, for the receiver. replyLengths:
    // the lengths a pending reply may have (0: none is pending); one such reply may
    // stand among the print packets.
    // moreQueued: the port holds more bytes already, read in the same tick; the
    // decision waits for them.
    bool feed(const std::uint8_t* bytes, std::size_t n, Framing framing, std::vector<std::uint8_t>& out,
              ReplyLengths replyLengths = 0, bool moreQueued = false);

    const ResyncStats& stats() const { return stats_; }

private:
    std::vector<std::uint8_t> held_;
    ResyncStats stats_;
    int quietHolds_ = 0;  // quiet ticks in a row that kept a print beginning
};

// The length of the plausible print packet starting at bytes[0] (header and payload),
// 0 when there is none or it is not complete within n bytes. payloadOut gets its
// payload length, textOut whether it is a text print.
std::size_t PlausiblePrint(const std::uint8_t* bytes, std::size_t n, Framing framing, std::size_t& payloadOut,
                           bool& textOut);
// The length of the whole reply packet (padding included) of one of the lengths
// starting at bytes[0], 0 when there is none or it is not complete within n bytes.
std::size_t PlausibleReply(const std::uint8_t* bytes, std::size_t n, Framing framing, ReplyLengths lengths);
// Whether the n bytes (fewer than the whole packet) can be the beginning of a plausible
// print packet, or of a reply packet of one of the lengths.
bool PlausiblePrintStart(const std::uint8_t* bytes, std::size_t n, Framing framing);
bool PlausibleReplyStart(const std::uint8_t* bytes, std::size_t n, Framing framing, ReplyLengths lengths);

}  // namespace zep::link
