// Any text after the RISC map's keyword parses without crashing, and every symbol
// it gives is a whole underscore name of a line that fits, in RISC DRAM.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "regmem/mapfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = "Global Symbols\n" + std::string(reinterpret_cast<const char*>(data), size);
    const zep::regmem::MapLoadResult r = zep::regmem::ParseMapText(text);
    using Outcome = zep::regmem::MapLoadResult::Outcome;
    if (r.format != zep::regmem::MapFormat::Risc) std::abort();
    if ((r.outcome == Outcome::BadValue) != r.message.has_value()) std::abort();
    if (r.outcome != Outcome::Loaded && r.outcome != Outcome::BadValue) std::abort();
    if (r.longLinesSkipped > r.longLines) std::abort();
    for (std::size_t i = 0; i < r.table.size(); ++i) {
        const std::string& name = r.table.name(i);
        if (name.empty() || name[0] != '_' || name.size() > 254) std::abort();
        if (name.find(' ') != std::string::npos || name.find('\n') != std::string::npos) std::abort();
        const zep::regmem::STRUCTREG& reg = r.table.reg(i);
        if (reg.space != 1 || reg.isBit != 0) std::abort();
        // A look-up by name gives the first symbol of that name.
        const int first = r.table.find(name);
        if (first < 0 || static_cast<std::size_t>(first) > i || r.table.name(first) != name) std::abort();
    }
    return 0;
}
