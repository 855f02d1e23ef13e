/*
 * Plants the shared-memory block's address in ZP6610 DRAM; other families' memory stays untouched.
 */
#include "firmware_vars.h"

namespace zep::sim {

void InitFirmwareVariables(Family family, BoardMemory& memory) {
    if (family == Family::ZP6610) memory.dram.write32(kShareMemPointer6610, kShareMemBlock6610);
}

}  // namespace zep::sim
