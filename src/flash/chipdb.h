// The flash chip database: the parallel NOR rows (_strucManuInfo) and the serial
// flash rows (_strucManuInfoSerial), each made of the rows of Flashinf.ini followed
// by the built-in rows, whose last one is the catch-all "Unknown Flash Type".
// A chip is known everywhere by its position in its table. Filled once at start-up,
// read-only afterwards (the flash worker reads it without a lock).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zep::flash {

constexpr std::size_t kChipNameSize = 48;  // 47 characters and the terminating zero

struct _strucManuInfo {
    std::uint8_t manufacturerId = 0;
    std::uint8_t deviceId = 0;
    std::uint32_t size = 0;
    std::uint32_t sectorSize = 0;
    char name[kChipNameSize] = {};
};

struct _strucManuInfoSerial {
    std::uint8_t manufacturerId = 0;
    std::uint8_t memoryType = 0;
    std::uint8_t capacityId = 0;  // 0xEE: matched through the read-electronic-signature path
    std::uint8_t byteProgram = 0;
    std::uint32_t size = 0;
    std::uint32_t sectorSize = 0;
    std::uint8_t opPageProgram = 0;
    std::uint8_t opRead = 0;
    std::uint8_t opSectorErase = 0;
    std::uint8_t opChipErase = 0;
    std::uint8_t opReadStatus = 0;
    std::uint8_t opWriteStatus = 0;
    std::uint8_t opEnableWriteStatus = 0;
    std::uint8_t opWriteEnable = 0;
    std::uint8_t busyMask = 0;
    char name[kChipNameSize] = {};
};

// The number of built-in rows, catch-all included.
constexpr std::size_t kBuiltInParallelRows = 92;
constexpr std::size_t kBuiltInSerialRows = 7;

class ChipDatabase {
public:
    // Built-in rows only.
    ChipDatabase();

    // The file rows (already parsed) followed by the built-in rows.
    void clear();
    void appendBuiltIns();

    // Parses the text of Flashinf.ini and appends its rows to the tables. Returns the
    // text of the " isn't key word" message when a further section header was found.
    // A row whose size no chip can have (0, above 64 MiB, not a multiple of its
    // sector size) is left out, and why goes to refusedRows, naming its line.
    std::optional<std::string> parseFlashinf(std::string_view text);

    // First row but the last with these ids; the last row's position when none.
    [[nodiscard]] std::size_t lookupParallel(std::uint8_t manufacturer, std::uint8_t device) const;
    [[nodiscard]] std::size_t lookupSerial(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) const;
    [[nodiscard]] bool isCatchAllParallel(std::size_t pos) const { return pos + 1 >= parallel.size(); }
    [[nodiscard]] bool isCatchAllSerial(std::size_t pos) const { return pos + 1 >= serial.size(); }

    std::vector<_strucManuInfo> parallel;
    std::vector<_strucManuInfoSerial> serial;
    std::vector<std::string> refusedRows;
};

// Loads the database from the file at path (missing or unreadable: built-ins only),
// showing the " isn't key word" message (caption "Zeptool") through the dialog seam.
[[nodiscard]] ChipDatabase LoadChipDatabase(const std::string& path);

// The program's database: the file "Flashinf.ini" in the program folder, loaded by
// LoadFlashChips at start-up (before that, the built-in rows).
const ChipDatabase& flashChips();
void LoadFlashChips();

}  // namespace zep::flash
