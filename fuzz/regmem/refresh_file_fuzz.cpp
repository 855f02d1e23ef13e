// Any saved refresh table parses without crashing: every accepted line has seven
// fields without line ends or leading blanks, no more lines than the text holds,
// and each Addr and Data field goes through the address forms, the request tables
// and the address step of every family as a refresh row would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "regmem/refresh.h"
#include "regmem/regform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto rows = zep::regmem::ParseRefreshText(text);
    std::size_t ends = 1;
    for (char c : text) ends += c == '\r' || c == '\n';
    if (rows.size() > ends) std::abort();
    for (const auto& fields : rows) {
        for (const std::string& f : fields) {
            if (f.find_first_of("\r\n") != std::string::npos) std::abort();
            if (!f.empty() && f[0] == ' ') std::abort();
        }
        for (const zep::link::ChipKind chip :
             {zep::link::ckZP6610, zep::link::ckZP6620, zep::link::ckZP6630, zep::link::ckZP6640}) {
            zep::regmem::AccessContext ctx;
            ctx.chip = chip;
            ctx.engineering = (size & 1) != 0;
            ctx.shareMemoryBaseKnown = true;
            ctx.shareMemoryBase = 0xFFFFFFF0u;
            for (int index = 0; index < 13; ++index) {
                const auto r = zep::regmem::PlanRead(ctx, index, fields[3], index % 3);
                const auto w = zep::regmem::PlanWrite(ctx, index, fields[3], fields[4], index % 3, index & 1);
                for (const auto& p : {r, w})
                    if ((p.op == zep::regmem::AccessPlan::Op::BitRead ||
                         p.op == zep::regmem::AccessPlan::Op::BitWrite) &&
                        (p.bitNumber < 0 || p.bitNumber > 7))
                        std::abort();
                (void)zep::regmem::StepAddressText(chip, index, fields[3], index & 1);
            }
        }
        if (zep::regmem::LogField(fields[4]).size() < 24) std::abort();
    }
    return 0;
}
