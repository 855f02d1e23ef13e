// Any text gives rows whose sectors cover the chip, with names of at most 47
// characters, and each row can be looked up and carried by the board.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "flash_chips.h"
#include "flash_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto rows = zep::sim::parseFlashinf(text);
    for (const auto& r : rows) {
        if (r.name.size() > 47 || r.size == 0 || r.size > (16u << 20)) std::abort();
        std::uint64_t total = 0;
        for (const auto& s : r.sectors) total += std::uint64_t{s.count} * s.size;
        if (total != r.size) std::abort();
        const auto [base, length] = r.sectorOf(r.size - 1);
        if (base + length != r.size) std::abort();
        if (!zep::sim::findChip(r.name, rows)) std::abort();
    }
    if (!rows.empty() && rows.front().size <= (1u << 20)) {
        std::array<std::uint8_t, 128> regs{};
        zep::sim::FlashLoader loader(zep::sim::Family::ZP6620, {rows.front(), 0}, regs);
        if (loader.cells()->size() != rows.front().size) std::abort();
    }
    return 0;
}
