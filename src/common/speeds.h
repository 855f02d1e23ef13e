// The link speeds: one row per cbBaudRate item, shared by the link, the main window,
// the command-line tool and the termios port.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zep {

struct SpeedRow {
    int item;                   // cbBaudRate item and "Baud Rate" menu position
    std::uint32_t baud;         // PC speed
    int code;                   // speed code written to board register 2
    std::string_view text;      // cbBaudRate text
    std::string_view menuText;  // "Baud Rate" menu text, also the command-line spelling
};

inline constexpr std::array<SpeedRow, 5> kSpeedTable = {{
    {0, 57600, 4, "57600", "57600"},
    {1, 115200, 0, "115200", "115200"},
    {2, 230400, 1, "115200 x 2", "230400"},
    {3, 460800, 2, "115200 x 4", "460800"},
    {4, 921600, 3, "115200 x 8", "921600"},
}};

// The board's default speed: the item the auto-set falls back to and exit restores.
inline constexpr int kDefaultSpeedItem = 1;
inline constexpr int kDefaultSpeedCode = 0;

// The row of a cbBaudRate item; nullptr outside 0..4.
constexpr const SpeedRow* SpeedOfItem(int item) {
    return item >= 0 && item < static_cast<int>(kSpeedTable.size())
               ? &kSpeedTable[static_cast<std::size_t>(item)]
               : nullptr;
}

// The row of a PC speed; nullptr for a speed the link does not use.
constexpr const SpeedRow* SpeedOfBaud(std::uint32_t baud) {
    for (const SpeedRow& r : kSpeedTable)
        if (r.baud == baud) return &r;
    return nullptr;
}

// The row whose menu text (the command-line spelling) is text; nullptr when none.
constexpr const SpeedRow* SpeedOfMenuText(std::string_view text) {
    for (const SpeedRow& r : kSpeedTable)
        if (r.menuText == text) return &r;
    return nullptr;
}

}  // namespace zep
