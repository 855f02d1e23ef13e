// The DRAM streams of the ZP6630/ZP6640 monitor: the dumps (66 A L for DRAM, 18 k A L
// for the ADSP memories) answer L raw bytes, unframed, from address A upwards; the
// load (45 A T, then 46 and 12 data bytes per chunk) writes T bytes from A upwards
// and acknowledges every piece with one raw byte. Addresses and lengths travel most
// significant byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "board_memory.h"
#include "command_set.h"

namespace zep::sim {

// Bytes of a stream command judged from its first byte; 0 when it is none.
std::size_t DramStreamCommandLength(std::uint8_t op);
// Runs one whole stream command.
CommandResult ExecuteDramStream(std::span<const std::uint8_t> cmd, BoardMemory& mem);

}  // namespace zep::sim
