/*
 * Turns the state of the dump controls into a plan value, then starts the DRAM worker that plan
 * names. PlanDumpStart fills only the job that belongs to the chosen path, and StartDumpWorker
 * switches on the same path to hand that job over, so path and job must stay a matching pair.
 */
#include "regmem/dump_start.h"

#include "regmem/regrows.h"

namespace zep::regmem {

DumpStart PlanDumpStart(link::ChipKind kind, int typeIndex, bool fastDump,
                        std::optional<std::uint32_t> address, std::uint32_t length,
                        const std::function<std::string()>& fileName, bool registerDumpRunning) {
    DumpStart s;
    s.path = ChooseStartPath(kind, typeIndex, fastDump, registerDumpRunning);
    switch (s.path) {
        case StartPath::Refused:
            s.message = "Tips: Please Select Other Items";
            s.caption = "Error";
            return s;
        case StartPath::RegisterRead:
            // Leaves before the address check: the register-read dump parses its address text
            // itself and gives its own warning, which a message here would repeat.
            return s;
        case StartPath::BigDramWorker:
        case StartPath::FastDramWorker:
            break;
    }
    if (!address) {
        // As the register-read dump does: the dump starts at 0.
        s.message = "Warning: Invalid Address, Set the value to 0";
        s.caption = "Error";
    }
    if (s.path == StartPath::BigDramWorker) {
        s.bigDump.address = address.value_or(0);
        s.bigDump.length = length;
        s.bigDump.fileName = fileName();
    } else {
        s.fast.address = address.value_or(0);
        s.fast.length = length;
        // The fast worker's job kinds count from the family's first fast type.
        s.fast.kind = static_cast<std::uint32_t>(typeIndex - DumpRowOf(kind).fastDumpFrom);
        s.fast.fileName = fileName();
    }
    return s;
}

bool StartDumpWorker(DramWorker& worker, const DumpStart& plan, DramCallbacks callbacks) {
    switch (plan.path) {
        case StartPath::BigDramWorker:
            return worker.startBigDump(plan.bigDump, std::move(callbacks));
        case StartPath::FastDramWorker:
            return worker.startFast(plan.fast, std::move(callbacks));
        // Neither path has a worker, so false here does not mean that a start was tried and
        // failed.
        case StartPath::Refused:
        case StartPath::RegisterRead:
            break;
    }
    return false;
}

}  // namespace zep::regmem
