// The flash chips the virtual board can carry: every part of the chip database's
// built-in tables (names, ids and sizes as the database gives them, sector layouts,
// erase and program times, where the part shows its ids), and extra rows read from
// a Flashinf.ini file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zep::sim {

// How a parallel chip decodes its command cycles and where it shows its ids.
enum class ChipBus {
    Jedec5555,  // 8-bit part, unlock at 5555/2AAA (15 address bits decoded), device id at 1
    Byte555,    // 8-bit part, unlock at 555/2AA (11 bits decoded), device id at 1
    Byte8Aaa,   // 8-bit part, unlock at AAA/555 (12 bits decoded), device id at 1
    Word16,     // x8/x16 part strapped to bytes: unlock at AAA/555, ids as words (device at 2)
    Serial,     // JEDEC serial flash behind the serial-flash controller
};

struct SectorRun {
    std::uint32_t count = 0;
    std::uint32_t size = 0;
};

struct ChipModel {
    std::string name;  // as the chip database spells it
    ChipBus bus = ChipBus::Word16;
    std::uint8_t manufacturer = 0xFF;
    std::uint8_t device = 0xFF;    // parallel: device byte; serial: memory type (RDID byte 2)
    std::uint8_t capacity = 0xFF;  // serial: RDID byte 3
    std::uint32_t size = 0;
    std::vector<SectorRun> sectors;  // from address 0 upwards, covering size
    std::uint32_t sectorEraseMs = 0;
    std::uint32_t chipEraseMs = 0;
    std::uint32_t programUs = 0;     // one byte (serial: one page or byte program command)
    std::uint32_t blockEraseMs = 0;  // serial: a 64K block (D8)
    bool sectorErase = true;         // parallel: false for the parts that erase only the whole chip

    // Serial parts only.
    bool answersRdid = true;       // 9F gives the three id bytes
    bool byteProgramOnly = false;  // SST: one byte per program command, EWSR before WRSR
    std::uint8_t signature = 0;    // AB (release from power-down) signature byte, ST parts

    bool serial() const { return bus == ChipBus::Serial; }
    // The sector holding address: its first address and size.
    std::pair<std::uint32_t, std::uint32_t> sectorOf(std::uint32_t address) const;
};

// The built-in chip models.
const std::vector<ChipModel>& builtInChips();

// Rows of a Flashinf.ini text, as models: "[Flash]" rows become Word16 parts whose
// first and last 64 KiB are in sectorSize pieces, "[ZP6650]" rows serial parts.
// Malformed lines, comments and sizes of 0 or above 16 MiB (beyond the loader's 24
// address bits) are skipped; repeated ids keep the first row.
std::vector<ChipModel> parseFlashinf(std::string_view text);

// A chip by name (the whole database name or one part number inside it, any case)
// or by id in hexadecimal ("01F6" parallel, "202015" serial). extra rows come first.
std::optional<ChipModel> findChip(std::string_view nameOrId, const std::vector<ChipModel>& extra = {});

}  // namespace zep::sim
