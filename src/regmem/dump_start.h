// Memory Dump Start as a value: which path the press takes for the family, the type
// and the "Fast Dump" box, what is said first, and the job a DRAM worker is handed.
// The window and zeptool-cli dump both start from it, so that the two cannot pick
// different paths or hand a worker different jobs. No Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "link/family.h"
#include "regmem/dram_workers.h"
#include "regmem/memdump.h"

namespace zep::regmem {

struct DumpStart {
    StartPath path = StartPath::RegisterRead;
    // Said before anything starts (a caption, a text); empty when nothing is.
    // Refused: "Tips: Please Select Other Items". A worker with an address that is
    // not hexadecimal: "Warning: Invalid Address, Set the value to 0", and it starts at 0.
    std::string message;
    std::string caption;
    _struDumpInfo bigDump;  // BigDramWorker
    FastDramJob fast;       // FastDramWorker
};

// The Start of a box state: address nullopt when the box is not hexadecimal; length
// as the box gives it; fileName gives the file a worker writes (the box, or the
// default the window writes into its box), asked only when a worker is to start.
// registerDumpRunning: the window's register-read dump runs; on ZP6630/ZP6640 the
// press is then its Cancel, not a fast dump.
[[nodiscard]] DumpStart PlanDumpStart(link::ChipKind kind, int typeIndex, bool fastDump,
                                      std::optional<std::uint32_t> address, std::uint32_t length,
                                      const std::function<std::string()>& fileName,
                                      bool registerDumpRunning = false);

// Starts the worker the plan names; false when it did not start (another worker
// runs or the port is leased) or the plan names no worker.
[[nodiscard]] bool StartDumpWorker(DramWorker& worker, const DumpStart& plan, DramCallbacks callbacks);

}  // namespace zep::regmem
