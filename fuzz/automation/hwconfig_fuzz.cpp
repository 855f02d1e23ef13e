// Any HWConfig.cfg text gives at most 20 rows, each command 0x00 0x20 and at most
// six data bytes, every row named.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "automation/hwinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const zep::automation::HwConfig c = zep::automation::ParseHwConfig(text);
    if (c.rowCount < 0 || c.rowCount > zep::automation::kHwRows) std::abort();
    for (int i = 0; i < zep::automation::kHwRows; ++i) {
        const auto& cmd = c.commands[static_cast<std::size_t>(i)];
        if (cmd.length < 2 || cmd.length > 8 || cmd.bytes[0] != 0x00 || cmd.bytes[1] != 0x20) std::abort();
        if (i < c.rowCount && c.names[static_cast<std::size_t>(i)].empty()) std::abort();
    }
    for (const int row : c.cutRows)
        if (row < 1 || row > c.rowCount) std::abort();
    return 0;
}
