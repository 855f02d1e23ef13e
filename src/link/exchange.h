// An exchange with the board: what the owner of a request expects, and the reply
// it gets back as a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zep::link {

// The reply lengths that can answer a request: bit n set for a payload of n bytes
// (n below 32). kAnyLength takes every length.
using ReplyLengths = std::uint32_t;
constexpr ReplyLengths kAnyLength = 0xFFFFFFFFu;
constexpr ReplyLengths LengthBit(std::size_t n) { return n < 32 ? ReplyLengths{1} << n : 0; }

// Whether the board answered the latest request that awaits a reply (since the port
// opened): the main window's status line.
enum class BoardAnswer {
    NotAsked,  // nothing asked since the port opened
    Waiting,   // asked, no reply yet
    Answered,  // a reply of a length the request can be answered with
    Misfit,    // a reply of another length (another family's framing, bytes out of step)
};

// A finished reply as the owner of its exchange gets it.
struct Reply {
    int kind = 0;  // the pendingReply it was dispatched for
    const std::uint8_t* payload = nullptr;
    std::size_t length = 0;       // payload bytes kept (at most 255; a bulk reply: its buffer)
    std::uint32_t announced = 0;  // the length the header gave
    // The length is one the request can be answered with. A reply that does not fit
    // is not the answer: the owner reports it and shows no value.
    bool fits = true;
    // Filled in by the owner for the reply observer: the value and its text as shown
    // (print packets: the printed text).
    std::uint32_t value = 0;
    std::string text;
};
using ReplyHandler = std::function<void(Reply&)>;

// What the owner of a request states before its reply comes.
struct Expectation {
    int kind = 0;  // rkAccess, rkRefresh, rkScript or rkKeyRead
    ReplyHandler onReply;
    ReplyLengths lengths = kAnyLength;
    // The lengths taken as soon as the packet ends (a width that is a fact). A reply
    // of another length that fits is held until what follows confirms it: the next
    // byte begins a print packet (the only packet that can follow a reply), or a poll
    // finds the line quiet. Anything else says it was print bytes read out of step:
    // it is dropped, the place is lost, and the request goes on waiting.
    ReplyLengths sure = kAnyLength;
    // A bulk reply (the ZP6610 block dump): the payload fills the dump buffer
    // (kDumpBufferSize bytes) and onProgress hears the bytes kept so far.
    bool bulk = false;
    std::function<void(std::uint32_t)> onProgress;
};

// The dump buffer of a bulk reply: the Memory Dump window asks for at most 10240.
constexpr std::size_t kDumpBufferSize = 10244;

// A hardware-information row request: a chunk of exactly 4 bytes while nothing else
// is pending is the row; a reply for another request abandons it.
struct HwRowRequest {
    std::function<void(const std::uint8_t* row)> deliver;
    std::function<void()> abandon;
};

}  // namespace zep::link
