// The debug monitor's commands for one chip family: how long a command is, judged
// from its first byte (or first 4-byte group on ZP6610), and what it does to the
// board's memory.
//
// Multi-byte values travel most significant byte first in both directions: a write
// carries D3 D2 D1 D0, and a 32-bit read answers the word (little-endian in memory)
// as its four bytes from the highest address down. Read back, a word comes out in
// the order it was written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "board_memory.h"
#include "family.h"

namespace zep::sim {

enum class CommandAction { None, StopLog, ResumeLog, UpgradeRequest };

struct Decoded {
    enum Kind { NeedMore, Unknown, Complete };
    Kind kind = NeedMore;
    std::size_t length = 0;  // bytes of the command, when Complete
};

struct CommandResult {
    bool hasReply = false;
    std::vector<std::uint8_t> reply;  // payload, without framing
    CommandAction action = CommandAction::None;
    bool raw = false;  // the reply goes out as it is, without a header (DRAM streams)
};

class CommandSet {
public:
    explicit CommandSet(Family family) : family_(family) {}

    // The longest block the ZP6610 block read answers (the DRAM's size).
    static constexpr std::uint32_t kMaxBlockBytes = 8u << 20;

    // pending holds the command bytes not yet executed, oldest first. Word framing
    // asks only at group boundaries (pending.size() a multiple of 4).
    Decoded decode(std::span<const std::uint8_t> pending) const;
    // cmd is exactly one command that decode() reported Complete.
    CommandResult execute(std::span<const std::uint8_t> cmd, BoardMemory& mem) const;

private:
    Decoded decodeByte(std::span<const std::uint8_t> pending) const;
    Decoded decodeWord(std::span<const std::uint8_t> pending) const;
    std::size_t byteCommandLength(std::uint8_t op) const;
    CommandResult executeByte(std::span<const std::uint8_t> cmd, BoardMemory& mem) const;
    CommandResult execute6620(std::span<const std::uint8_t> cmd, BoardMemory& mem) const;
    CommandResult execute6630(std::span<const std::uint8_t> cmd, BoardMemory& mem) const;
    CommandResult executeWord(std::span<const std::uint8_t> cmd, BoardMemory& mem) const;

    Family family_;
};

}  // namespace zep::sim
