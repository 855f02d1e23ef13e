// The flash loader's facts of each chip family: how the board is handed to its
// loader before a job, and whose loader answers. The link's family row keeps only
// the link's facts; this table is the flash layer's, keyed by the same chip kind.
#pragma once

#include <array>

#include "link/family.h"

namespace zep::flash {

// How the board is handed to its flash loader before a job.
enum class LoaderEntry {
    None,            // ZP6610: the loader answers the link as it is
    UpgradeRequest,  // the upgrade request 64 00, then a 3000 ms wait
    Code240,         // the register request of space code 240 (12 1A) after the speed is set
};

struct LoaderRow {
    link::ChipKind kind;
    LoaderEntry entry;
    // The flash loader is the RISC's own: its own register layout (the count
    // register 04), link modes and chip erase.
    bool riscLoader;
};

inline constexpr std::array<LoaderRow, 4> kLoaderRows = {{
    {link::ChipKind::ZP6610, LoaderEntry::None, true},
    {link::ChipKind::ZP6620, LoaderEntry::Code240, false},
    {link::ChipKind::ZP6630, LoaderEntry::UpgradeRequest, false},
    {link::ChipKind::ZP6640, LoaderEntry::UpgradeRequest, false},
}};

// The row of a chip kind (every ChipKind value has one).
constexpr const LoaderRow& LoaderOf(link::ChipKind kind) {
    for (const LoaderRow& r : kLoaderRows)
        if (r.kind == kind) return r;
    return kLoaderRows[0];
}

}  // namespace zep::flash
