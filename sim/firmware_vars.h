// Firmware variables that the shipped maps (maps/) name and that the firmware has
// set by the time its monitor answers. The addresses restate the maps' entries;
// a test checks the two agree.
#pragma once

#include <cstdint>

#include "board_memory.h"
#include "family.h"

namespace zep::sim {

// ZP6610: "_pbShareMem" in maps/map.txt, a RISC DRAM word holding the start of the
// shared-memory block (32-byte records, reached through the tool's dotted addresses).
constexpr std::uint32_t kShareMemPointer6610 = 0x00120040;
constexpr std::uint32_t kShareMemBlock6610 = 0x00300000;

// Sets the variables of the family's firmware at power-up.
void InitFirmwareVariables(Family family, BoardMemory& memory);

}  // namespace zep::sim
