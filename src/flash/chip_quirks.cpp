// The one table of chip quirks: parallel rows by their position in the chip table,
// and the part that is known by its ids.
#include <array>

#include "flash/flash_device.h"

namespace zep::flash {

namespace {

struct PositionQuirk {
    std::size_t position;
    ChipQuirks quirks;
};

constexpr std::array<PositionQuirk, 4> kByPosition = {{
    {11, {.keepsLastSector = true}},  // MXIC(MX29F001B)
    {23, {.pausedChipErase = true}},  // SST(SST27SF010)
    {24, {.pausedChipErase = true}},  // SST(SST39SF010)
    {48, {.pausedChipErase = true}},  // AMIC(A29001/290011)
}};

struct IdQuirk {
    std::uint8_t manufacturer, device;
    ChipQuirks quirks;
};

constexpr std::array<IdQuirk, 1> kByIds = {{
    {0xC2, 0x7E, {.longChipErase = true, .resetBeforeBlock = true}},  // MXIC(MX29LV640MB/T)
}};

}  // namespace

ChipQuirks QuirksOf(std::size_t position, std::uint8_t manufacturer, std::uint8_t device) {
    ChipQuirks q;
    for (const PositionQuirk& r : kByPosition)
        if (r.position == position) q = r.quirks;
    for (const IdQuirk& r : kByIds)
        if (r.manufacturer == manufacturer && r.device == device) {
            q.longChipErase = q.longChipErase || r.quirks.longChipErase;
            q.resetBeforeBlock = q.resetBeforeBlock || r.quirks.resetBeforeBlock;
        }
    return q;
}

}  // namespace zep::flash
