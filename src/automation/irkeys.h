// The remote-control key tables of the firmware: IrKeyTableA (ZP6610) and
// IrKeyTableB (ZP6630, ZP6640); the ZP6620 has none. A name turns into the code
// the firmware expects, a reported code back into a name. Constant data. No Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "link/family.h"

namespace zep::at {

struct IrKeyEntry {
    char name[32];
    std::int32_t code;
};

extern const IrKeyEntry IrKeyTableA[146];
extern const IrKeyEntry IrKeyTableB[59];

// What a name search gives when no row matches; a search that finds "IR_NONE"
// gives the same.
inline constexpr int kNoKey = 0xFF;

// The family's table; empty for ZP6620.
std::span<const IrKeyEntry> KeyTableOf(link::ChipKind chip);
// Exact, whole-name, case-sensitive match in table order: the code, or kNoKey.
int KeyCodeOfName(std::span<const IrKeyEntry> table, std::string_view name);
// The first row in table order with this code.
std::optional<std::string_view> KeyNameOfCode(std::span<const IrKeyEntry> table, int code);
// The name of row n; nullopt past the table's end.
std::optional<std::string_view> KeyNameOfRow(std::span<const IrKeyEntry> table, int row);

}  // namespace zep::at
