// Any text after the 8032 listing's keyword parses without crashing, and the table
// holds each name once, with a space of the "Type" list or none and bits 0..7.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "regmem/mapfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    // The other format's keyword would take the text to the RISC parser.
    for (std::size_t at; (at = input.find("Global Symbols")) != std::string::npos;) input[at] = 'g';
    const std::string text = "SYMBOL TABLE OF MODULE\n" + input;
    const zep::regmem::MapLoadResult r = zep::regmem::ParseMapText(text);
    if (r.format != zep::regmem::MapFormat::M51) std::abort();
    if (r.outcome != zep::regmem::MapLoadResult::Outcome::Loaded || r.message) std::abort();
    if (r.longLinesSkipped > r.longLines) std::abort();
    for (std::size_t i = 0; i < r.table.size(); ++i) {
        const std::string& name = r.table.name(i);
        if (name.empty() || name.size() > 254 || name.find(' ') != std::string::npos) std::abort();
        if (r.table.find(name) != static_cast<int>(i)) std::abort();
        const zep::regmem::STRUCTREG& reg = r.table.reg(i);
        if (reg.space != 0 && reg.space != 1 && reg.space != 255) std::abort();
        if (reg.isBit && (reg.space != 1 || reg.bitNumber > 7)) std::abort();
        if (!reg.isBit && reg.bitNumber != 0) std::abort();
    }
    return 0;
}
