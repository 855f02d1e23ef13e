// The four chip families as the link and its users see them: one row per family
// with every per-family fact of the link, the request builder and the reply
// handlers, so that no caller compares chip kinds with == itself. The Register
// Access and Memory Dump facts live beside their layer (regmem/regrows.h) and the
// flash loader's beside the flash engine (flash/loader_family.h), keyed by the chip
// kind. Two places still switch over the kind on purpose, each
// writing out one case per family where the cases share no fact worth a name: the
// Register Access plans in regmem/regform.cpp (the ZP6610 and ZP6620 Read and Write
// tables, the data byte swap, the address step, the memory-space change, the Auto
// Test selection) and the window profiles in app/family_profile.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zep::link {

enum class Framing { Word, Byte };

// The chip kind: the process-wide value set by the family selector (initial ZP6610).
enum class ChipKind : int { ZP6620 = 1, ZP6610 = 2, ZP6630 = 3, ZP6640 = 4 };

inline constexpr ChipKind ckZP6620 = ChipKind::ZP6620;
inline constexpr ChipKind ckZP6610 = ChipKind::ZP6610;
inline constexpr ChipKind ckZP6630 = ChipKind::ZP6630;
inline constexpr ChipKind ckZP6640 = ChipKind::ZP6640;

// How the command bytes of a request are carried to the board.
enum class Carriage {
    Groups,  // every whole group of 4 bytes as 30 b0 b1 b2 b3, a remainder dropped
    Pairs,   // every byte b as the board-register write 50 b
};

// Which request table builds the family's register requests.
enum class RequestTable { ZP6620, ZP6610, ZP6630 };

struct FamilyRow {
    ChipKind kind;
    int selectorIndex;        // position in the chipFamily selector
    std::string_view name;    // selector text, "ZP6610"
    std::string_view number;  // "6610": the command-line spelling and the caption's
    Framing framing;
    Carriage carriage;
    RequestTable requests;
    // Sends go out in 2-byte pieces with DelayLen ms after each (and the tool bar shows
    // the DelayLen edit).
    bool pacedPieces;
    // The link set-up pairs written to board registers 0 and 1.
    std::uint8_t setupReg0;
    std::uint8_t setupReg1;
    // Digits of a single-access value text: 8 always (0: two per payload byte).
    int accessDigits;
    // The space code whose requests carry the data byte in the address's low byte
    // (EEPROM, I2C); -1 when none.
    int lowByteDataCode;
    // An Auto Test read gets the whole value text (else its lowest byte's two digits).
    bool autoTestWholeText;
    // The ZP6630 register-type selector codes 71 and 72 exist.
    bool regTypeSelector;
    // The VDOIN spaces 10 to 12 exist.
    bool videoInSpaces;
};

inline constexpr std::array<FamilyRow, 4> kFamilies = {{
    {ChipKind::ZP6610, 0, "ZP6610", "6610", Framing::Word, Carriage::Groups, RequestTable::ZP6610, false,
     0x12, 0x03, 8, 8, false, false, false},
    {ChipKind::ZP6620, 1, "ZP6620", "6620", Framing::Byte, Carriage::Pairs, RequestTable::ZP6620, false, 0x13,
     0x00, 0, -1, false, false, false},
    {ChipKind::ZP6630, 2, "ZP6630", "6630", Framing::Byte, Carriage::Pairs, RequestTable::ZP6630, true, 0x13,
     0x00, 0, 9, true, true, false},
    {ChipKind::ZP6640, 3, "ZP6640", "6640", Framing::Byte, Carriage::Pairs, RequestTable::ZP6630, true, 0x13,
     0x00, 0, 9, true, false, true},
}};

// The row of a chip kind (every ChipKind value has one).
constexpr const FamilyRow& Family(ChipKind kind) {
    for (const FamilyRow& r : kFamilies)
        if (r.kind == kind) return r;
    return kFamilies[0];
}

// Rows by selector index, by chip-kind number (1..4) and by number text ("6620");
// nullptr when there is none.
constexpr const FamilyRow* FamilyOfSelector(int index) {
    for (const FamilyRow& r : kFamilies)
        if (r.selectorIndex == index) return &r;
    return nullptr;
}
constexpr const FamilyRow* FamilyOfKindNumber(int kind) {
    for (const FamilyRow& r : kFamilies)
        if (static_cast<int>(r.kind) == kind) return &r;
    return nullptr;
}
constexpr const FamilyRow* FamilyOfNumber(std::string_view number) {
    for (const FamilyRow& r : kFamilies)
        if (r.number == number || r.name == number) return &r;
    return nullptr;
}

}  // namespace zep::link
