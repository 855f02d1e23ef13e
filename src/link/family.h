// The four chip families as the link and its users see them: one row per family
// with every per-family fact of the link, the request builder, the reply handlers,
// the Register Access window and its map side, and the Memory
// Dump, so that no caller compares chip kinds with == itself. Two places still
// switch over the kind on purpose, each writing out one case per family where the
// cases share no fact worth a name: the Register Access plans in regmem/regform.cpp
// (the ZP6610 and ZP6620 Read and Write tables, the data byte swap, the address step, the
// memory-space change, the Auto Test selection) and the window profiles in
// app/family_profile.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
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

// What the Memory Dump does with each type of the family's "Type " list (a type is a
// position in that list): register-read dumps, the DRAM workers, register loads.
struct DumpRow {
    // Lengths, register loads and the grid's addresses count 4-byte words.
    bool words = false;
    // The type with no register space of its own that is the whole DRAM: one block
    // request reads it (code 17), or with "Fast Dump" the big DRAM worker; -1 none.
    int blockType = -1;
    // The EEPROM: one byte a request, through the code whose data rides in A0; -1 none.
    int eepromType = -1;
    // The types whose register reads step the address by 4, a bit for each.
    std::uint32_t dwordTypes = 0;
    // The types Start refuses, a bit for each.
    std::uint32_t refusedTypes = 0;
    // With "Fast Dump", this type and the ones after it run on the fast DRAM worker,
    // whose job kind counts from here; -1 none.
    int fastDumpFrom = -1;
    // A load goes over the fast DRAM worker, acknowledged chunk by chunk, whatever the type.
    bool fastLoad = false;
    // The types a register load writes, first to last.
    int loadFirst = std::numeric_limits<int>::min();
    int loadLast = std::numeric_limits<int>::max();
    // A load takes a .Hex text file as well as a .Bin file.
    bool hexLoads = true;

    constexpr bool isBlock(int type) const { return blockType >= 0 && type == blockType; }
    constexpr bool isEeprom(int type) const { return eepromType >= 0 && type == eepromType; }
    constexpr bool readsDwords(int type) const { return inSet(dwordTypes, type); }
    constexpr bool refuses(int type) const { return inSet(refusedTypes, type); }
    constexpr bool fastDumps(int type) const { return fastDumpFrom >= 0 && type >= fastDumpFrom; }
    constexpr bool loads(int type) const { return type >= loadFirst && type <= loadLast; }
    static constexpr bool inSet(std::uint32_t set, int type) {
        return type >= 0 && type < 32 && ((set >> type) & 1u) != 0;
    }
};

// What a dotted address "a.b" in the Register Access address box is.
enum class DottedAddress {
    PageByte,         // decimal a and b: the address (a << 8) | b
    ShareMemoryByte,  // decimal a and b: byte b (from 1) of the 32-byte block a of the shared memory
    ByteBit,          // hexadecimal: bit b of the 8032 byte a (no b: the byte as a plain address)
};

// What the Register Access window, its map side and the Auto Refresh do per family
// (a type is a position in the family's "Type" list).
struct RegRow {
    DottedAddress dotted = DottedAddress::PageByte;
    // The map is the RISC's map.txt: its symbols are RISC addresses, a picked name
    // applies while the address box holds its address, and after each load the
    // shared memory's base is read through "_pbShareMem".
    bool riscMap = false;
    // The symbol addresses are 8032 bit and byte addresses in a space of their own:
    // written as 4 digits (and ".bit" for a bit), a pick selects the symbol's space,
    // a picked name applies only in that space, and after a load the refresh rows'
    // names are looked up again.
    bool symbols8032 = false;
    // A memory-space change checks whether the picked name still applies.
    bool nameCheck = true;
    // The types on which picking a variable reads it at once, a bit for each.
    std::uint32_t pickReadTypes = 0;
    // The window has the register-type box (reset at every memory-space change);
    // Insert takes it as it stands.
    bool regTypeBox = false;
    // The type the register-type selector of 8032 XDATA belongs to (the codes 71 and
    // 72 with the box's value); -1 none.
    int regTypeOn = -1;
    // Without engineering mode a bit address reads and writes its whole byte.
    bool normalBitsAsBytes = false;
    // The write requests the board answers (a bit for each code): the answer is
    // awaited like a read's reply, and dropped.
    std::uint32_t answeredWrites = 0;

    constexpr bool offersRegType(int type) const { return regTypeOn >= 0 && type == regTypeOn; }
    constexpr bool pickReads(int type) const { return DumpRow::inSet(pickReadTypes, type); }
    constexpr bool answersWrite(int code) const { return DumpRow::inSet(answeredWrites, code); }
};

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
    RegRow reg;
    DumpRow dump;
};

// The Memory Dump rows. The types: ZP6610 RISC  REG, RISC  DRAM, DRAM, EEPROM; ZP6620
// 8032 XDATA, 8032 IDATA, SRV TYPE 1, SRV TYPE 2, RISC Reg, RISC DRAM, DRAM (BYTE),
// DRAM (DWORD); ZP6630 and ZP6640 8032 XDATA, 8032 IDATA, ADSP Reg, the four ADSP DRAMs,
// DRAM (BYTE), DRAM (DWORD).
inline constexpr DumpRow kZP6610Dump = {.words = true, .blockType = 2, .eepromType = 3, .hexLoads = false};
inline constexpr DumpRow kZP6620Dump = {.dwordTypes = 1u << 4 | 1u << 5 | 1u << 7,
                                        .refusedTypes = 1u << 2 | 1u << 3,
                                        .loadFirst = 4,
                                        .loadLast = 7};
inline constexpr DumpRow kZP6630Dump = {.dwordTypes = 1u << 8, .fastDumpFrom = 3, .fastLoad = true};
inline constexpr DumpRow kZP6640Dump = {.dwordTypes = 1u << 8, .fastDumpFrom = 3};

// The Register Access rows. The types they name: ZP6610 1 RISC  DRAM; ZP6620 0 8032
// XDATA, 5 RISC DRAM; ZP6630 and ZP6640 0 8032 XDATA, 5 ADSP DRAM (TXC).
// The ZP6610 answers its "SPEED TEST" (2) and "EEPROM" (8) writes.
inline constexpr RegRow kZP6610Reg = {.dotted = DottedAddress::ShareMemoryByte,
                                      .riscMap = true,
                                      .pickReadTypes = 1u << 1,
                                      .answeredWrites = 1u << 2 | 1u << 8};
inline constexpr RegRow kZP6620Reg = {.nameCheck = false, .pickReadTypes = 1u << 0 | 1u << 5};
inline constexpr RegRow kZP6630Reg = {.dotted = DottedAddress::ByteBit,
                                      .symbols8032 = true,
                                      .pickReadTypes = 1u << 0 | 1u << 5,
                                      .regTypeBox = true,
                                      .regTypeOn = 0};
inline constexpr RegRow kZP6640Reg = {.dotted = DottedAddress::ByteBit,
                                      .symbols8032 = true,
                                      .pickReadTypes = 1u << 0 | 1u << 5,
                                      .regTypeBox = true,
                                      .normalBitsAsBytes = true};

inline constexpr std::array<FamilyRow, 4> kFamilies = {{
    {ChipKind::ZP6610, 0, "ZP6610", "6610", Framing::Word, Carriage::Groups, RequestTable::ZP6610, false,
     0x12, 0x03, 8, 8, false, false, false, kZP6610Reg, kZP6610Dump},
    {ChipKind::ZP6620, 1, "ZP6620", "6620", Framing::Byte, Carriage::Pairs, RequestTable::ZP6620, false, 0x13,
     0x00, 0, -1, false, false, false, kZP6620Reg, kZP6620Dump},
    {ChipKind::ZP6630, 2, "ZP6630", "6630", Framing::Byte, Carriage::Pairs, RequestTable::ZP6630, true, 0x13,
     0x00, 0, 9, true, true, false, kZP6630Reg, kZP6630Dump},
    {ChipKind::ZP6640, 3, "ZP6640", "6640", Framing::Byte, Carriage::Pairs, RequestTable::ZP6630, true, 0x13,
     0x00, 0, 9, true, false, true, kZP6640Reg, kZP6640Dump},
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
