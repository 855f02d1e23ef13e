// The Register Access and Memory Dump facts of each family, beside the layer that
// uses them: what the window, its map side and the Auto Refresh do per family, and
// what the Memory Dump does with each type. Keyed by the chip kind; the link's row
// (link/family.h) keeps only the link's facts.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "link/family.h"

namespace zep::regmem {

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

struct FamilyRegRows {
    link::ChipKind kind;
    RegRow reg;
    DumpRow dump;
};

inline constexpr std::array<FamilyRegRows, 4> kRegRows = {{
    {link::ChipKind::ZP6610, kZP6610Reg, kZP6610Dump},
    {link::ChipKind::ZP6620, kZP6620Reg, kZP6620Dump},
    {link::ChipKind::ZP6630, kZP6630Reg, kZP6630Dump},
    {link::ChipKind::ZP6640, kZP6640Reg, kZP6640Dump},
}};

// The rows of a chip kind (every ChipKind value has them).
constexpr const FamilyRegRows& RegRowsOf(link::ChipKind kind) {
    for (const FamilyRegRows& r : kRegRows)
        if (r.kind == kind) return r;
    return kRegRows[0];
}
constexpr const RegRow& RegRowOf(link::ChipKind kind) { return RegRowsOf(kind).reg; }
constexpr const DumpRow& DumpRowOf(link::ChipKind kind) { return RegRowsOf(kind).dump; }

}  // namespace zep::regmem
