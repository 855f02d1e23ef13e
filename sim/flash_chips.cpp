#include "flash_chips.h"

#include <algorithm>
#include <cctype>

namespace zep::sim {

namespace {

constexpr std::uint32_t K = 1024;
constexpr std::uint32_t kMaxSize = 16 * K * K;  // what 24 address bits reach

std::vector<SectorRun> uniform(std::uint32_t size, std::uint32_t sector) { return {{size / sector, sector}}; }
// Runs from address 0 upwards, without empty ones.
std::vector<SectorRun> runs(std::initializer_list<SectorRun> list) {
    std::vector<SectorRun> v;
    for (const SectorRun& r : list)
        if (r.count != 0) v.push_back(r);
    return v;
}
// AMD-style boot blocks: 16K, 8K, 8K, 32K at one end of an otherwise 64K-sector part.
std::vector<SectorRun> topBoot(std::uint32_t size) {
    return runs({{(size - 64 * K) / (64 * K), 64 * K}, {1, 32 * K}, {2, 8 * K}, {1, 16 * K}});
}
std::vector<SectorRun> bottomBoot(std::uint32_t size) {
    return runs({{1, 16 * K}, {2, 8 * K}, {1, 32 * K}, {(size - 64 * K) / (64 * K), 64 * K}});
}
// Eight 8K boot sectors at one end (the 32 and 64 Mbit parts and the x16 Atmel parts).
std::vector<SectorRun> top8k(std::uint32_t size) {
    return runs({{(size - 64 * K) / (64 * K), 64 * K}, {8, 8 * K}});
}
std::vector<SectorRun> bottom8k(std::uint32_t size) {
    return runs({{8, 8 * K}, {(size - 64 * K) / (64 * K), 64 * K}});
}
// A 16K boot block and two 8K parameter blocks on top of a 96K and a 128K main block.
std::vector<SectorRun> top96(std::uint32_t size) {
    return runs({{(size - 128 * K) / (128 * K), 128 * K}, {1, 96 * K}, {2, 8 * K}, {1, 16 * K}});
}

// A Flashinf.ini part, known only by its partial-erase step: small sectors at both
// ends, where boot blocks may lie, and 64K between.
std::vector<SectorRun> stepSectors(std::uint32_t size, std::uint32_t sector) {
    if (size == 0) return {};
    if (sector == 0 || sector > size || size % sector != 0) return {{1, size}};
    if (sector >= 64 * K || size <= 128 * K || (64 * K) % sector != 0 || size % (64 * K) != 0)
        return uniform(size, sector);
    return {{64 * K / sector, sector}, {(size - 128 * K) / (64 * K), 64 * K}, {64 * K / sector, sector}};
}

ChipModel parallel(std::string name, ChipBus bus, std::uint8_t m, std::uint8_t d, std::uint32_t size,
                   std::vector<SectorRun> sectors, std::uint32_t sectorMs, std::uint32_t chipMs,
                   std::uint32_t programUs) {
    ChipModel c;
    c.name = std::move(name);
    c.bus = bus;
    c.manufacturer = m;
    c.device = d;
    c.size = size;
    c.sectors = std::move(sectors);
    c.sectorEraseMs = sectorMs;
    c.chipEraseMs = chipMs;
    c.programUs = programUs;
    return c;
}

ChipModel serial(std::string name, std::uint8_t m, std::uint8_t type, std::uint8_t cap, std::uint32_t size,
                 std::uint32_t sector, std::uint32_t sectorMs, std::uint32_t chipMs, std::uint8_t signature) {
    ChipModel c =
        parallel(std::move(name), ChipBus::Serial, m, type, size, uniform(size, sector), sectorMs, chipMs, 0);
    c.capacity = cap;
    c.signature = signature;
    c.programUs = 1400;  // a whole page program, typical (0.4 ms of it for any page)
    // Parts with 64K sectors erase a block in their sector time; the 4K parts take
    // longer for a 64K block than for a sector.
    c.blockEraseMs = sector == 64 * K ? sectorMs : 700;
    return c;
}

// The parallel parts, in the chip database's order (so that an id shared by two
// rows finds the same one the tool finds). The bus class says where a part takes
// its unlock cycles and shows its ids; the layout its physical sectors, which a
// sector erase clears whole whatever the database's partial-erase step says: a "T"
// (or "U", upper) part has its boot sectors at the top, a "B" ("L", lower) part at
// the bottom. Where one row names both kinds, or neither, the layout is that of the
// kind the row's id belongs to as far as known, else the top-boot one. Parts with no
// sector erase (SST27SF010, AT49F512, AT49F040) are one block and ignore the command. The parts modelled
// from their data sheets carry their typical times; the others take their class's
// times (classTimes).
using B = ChipBus;
enum class L : std::uint8_t { U512, U4k, U16k, U64k, Whole, TopBoot, BottomBoot, Top8k, Bottom8k, Top96 };

struct ParallelRow {
    const char* name;
    std::uint8_t m, d;
    std::uint32_t size;
    std::uint32_t sector;  // the database's partial-erase step, for comparison only
    ChipBus bus;
    L layout;
    std::uint32_t sectorMs = 0, chipMs = 0, programUs = 0;  // 0: the class's time
};

constexpr ParallelRow kParallel[] = {
    {"AMD(AM29LV320DT)", 0x01, 0xF6, 0x400000, 0x2000, B::Word16, L::Top8k, 700, 35000, 9},
    {"AMD(AM29LV320DB)", 0x01, 0xF9, 0x400000, 0x2000, B::Word16, L::Bottom8k, 700, 35000, 9},
    {"MXIC(MX29LV320T)", 0xC2, 0xA7, 0x400000, 0x2000, B::Word16, L::Top8k, 700, 30000, 9},
    {"MXIC(MX29LV320B)", 0xC2, 0xA8, 0x400000, 0x2000, B::Word16, L::Bottom8k, 700, 30000, 9},
    {"AMD(AM29F010)/NEX(NX29F010)", 0x01, 0x20, 0x020000, 0x4000, B::Byte555, L::U16k, 1000, 3000, 14},
    {"AMD(AM29F080B)", 0x01, 0xD5, 0x100000, 0x1000, B::Byte555, L::U64k},
    {"AMD(AM29LV116DT)", 0x01, 0xC7, 0x200000, 0x1000, B::Byte555, L::TopBoot},
    {"AMD(AM29LV116DB)", 0x01, 0x4C, 0x200000, 0x1000, B::Byte555, L::BottomBoot},
    {"AMD(AM29LV160DT  S29AL016MT)", 0x01, 0xC4, 0x200000, 0x1000, B::Word16, L::TopBoot, 700, 25000, 9},
    {"AMD(AM29LV160DB  S29AL016MB)", 0x01, 0x49, 0x200000, 0x1000, B::Word16, L::BottomBoot},
    {"MXIC(MX29F001T)", 0xC2, 0x18, 0x020000, 0x1000, B::Jedec5555, L::TopBoot, 1000, 3000, 14},
    {"MXIC(MX29F001B)", 0xC2, 0x19, 0x020000, 0x1000, B::Jedec5555, L::BottomBoot, 1000, 3000, 14},
    {"MXIC(MX29LV008T)", 0xC2, 0x3E, 0x100000, 0x1000, B::Byte8Aaa, L::TopBoot, 700, 15000, 9},
    {"MXIC(MX29LV008B)", 0xC2, 0x37, 0x100000, 0x1000, B::Byte8Aaa, L::BottomBoot},
    {"MXIC(MX29LV800T)", 0xC2, 0xDA, 0x100000, 0x1000, B::Word16, L::TopBoot},
    {"MXIC(MX29LV800B)", 0xC2, 0x5B, 0x100000, 0x1000, B::Word16, L::BottomBoot},
    {"MXIC(MX29LV800T)", 0xC2, 0xDA, 0x100000, 0x1000, B::Word16, L::TopBoot},
    {"MXIC(MX29F080)", 0xC2, 0xF2, 0x100000, 0x1000, B::Byte555, L::U64k},
    {"MXIC(MX29F002T)", 0xC2, 0xB0, 0x040000, 0x2000, B::Jedec5555, L::TopBoot},
    {"MXIC(MX29F002B)", 0xC2, 0x34, 0x040000, 0x2000, B::Jedec5555, L::BottomBoot},
    {"MXIC(MX29F512T)", 0xC2, 0x17, 0x010000, 0x1000, B::Jedec5555, L::TopBoot},
    {"MXIC(MX29F800T)", 0xC2, 0xD6, 0x100000, 0x1000, B::Word16, L::TopBoot},
    {"MXIC(MX29F800B)", 0xC2, 0x58, 0x100000, 0x1000, B::Word16, L::BottomBoot},
    {"SST(SST27SF010)", 0xBF, 0x01, 0x020000, 0x1000, B::Jedec5555, L::Whole},
    {"SST(SST39SF010)", 0xBF, 0x37, 0x020000, 0x1000, B::Jedec5555, L::U4k, 25, 100, 20},
    {"SST(SST39SF020)", 0xBF, 0xB6, 0x040000, 0x1000, B::Jedec5555, L::U4k},
    {"SST(SST39SF040)", 0xBF, 0xB7, 0x080000, 0x1000, B::Jedec5555, L::U4k},
    {"SST(SST39SF512)", 0xBF, 0xB4, 0x010000, 0x1000, B::Jedec5555, L::U4k},
    {"SST(SST39VF010)", 0xBF, 0xD5, 0x020000, 0x1000, B::Jedec5555, L::U4k},
    {"SST(SST39VF020)", 0xBF, 0xD6, 0x040000, 0x1000, B::Jedec5555, L::U4k},
    {"SST(SST39VF040)", 0xBF, 0xD7, 0x080000, 0x1000, B::Jedec5555, L::U4k},
    {"SST(SST39VF512)", 0xBF, 0xD4, 0x010000, 0x1000, B::Jedec5555, L::U4k},
    {"SST(SST39LF/VF080)", 0xBF, 0xD8, 0x100000, 0x1000, B::Jedec5555, L::U4k},
    {"SST(SST39LF/VF016)", 0xBF, 0xD9, 0x200000, 0x1000, B::Jedec5555, L::U4k},
    {"ST(M29W800AT) / ST(M29W800DT)", 0x20, 0xD7, 0x100000, 0x1000, B::Word16, L::TopBoot},
    {"ST(M29W800AB) / ST(M29W800DB)", 0x20, 0x5B, 0x100000, 0x1000, B::Word16, L::BottomBoot},
    {"ST(M29F080A)", 0x20, 0xF1, 0x100000, 0x1000, B::Byte555, L::U64k},
    {"ST(M29W160DT) / ST(M29W160ET)", 0x20, 0xC4, 0x200000, 0x1000, B::Word16, L::TopBoot, 800, 25000, 10},
    {"ST(M29W160DB) / ST(M29W160EB)", 0x20, 0x49, 0x200000, 0x1000, B::Word16, L::BottomBoot},
    {"MOSEL(V29C51001T)/SYNCMOS((F29C51001T)", 0x40, 0x01, 0x020000, 0x200, B::Jedec5555, L::U512},
    {"MOSEL(V29C51001B)/SYNCMOS((F29C51001B)", 0x40, 0xA1, 0x020000, 0x200, B::Jedec5555, L::U512},
    {"ATMEL(AT49F512)", 0x1F, 0x03, 0x010000, 0x10000, B::Jedec5555, L::Whole},
    {"ATMEL(AT49F001NT)", 0x1F, 0x04, 0x020000, 0x2000, B::Jedec5555, L::TopBoot},
    {"ATMEL(AT49F001N)", 0x1F, 0x05, 0x020000, 0x2000, B::Jedec5555, L::BottomBoot},
    {"ATMEL(AT49F040)", 0x1F, 0x13, 0x080000, 0x80000, B::Jedec5555, L::Whole, 10000, 10000, 30},
    {"ATMEL(AT49F8192AT)", 0x1F, 0xA3, 0x100000, 0x2000, B::Word16, L::Top8k},
    {"ATMEL(AT49F8192A)", 0x1F, 0xA0, 0x100000, 0x2000, B::Word16, L::Bottom8k},
    {"AMIC(A29002L)", 0x37, 0x8C, 0x040000, 0x2000, B::Byte555, L::BottomBoot},
    {"AMIC(A29001/290011)", 0x37, 0xA1, 0x020000, 0x1000, B::Byte555, L::TopBoot, 1000, 4000, 14},
    {"AMIC(A29800T)", 0x37, 0x0E, 0x100000, 0x1000, B::Word16, L::TopBoot},
    {"AMIC(A29800B)", 0x37, 0x8F, 0x100000, 0x1000, B::Word16, L::BottomBoot},
    {"AMIC(A29002U)", 0x37, 0x0D, 0x040000, 0x2000, B::Byte555, L::TopBoot},
    {"PMC(PM29F002T)", 0x9D, 0x1D, 0x040000, 0x20000, B::Jedec5555, L::Top96},
    {"HYUNDAI(HY29F002T)", 0xAD, 0xB0, 0x040000, 0x10000, B::Byte555, L::TopBoot},
    {"WIBOND(W49F002U)", 0xDA, 0x0B, 0x040000, 0x20000, B::Jedec5555, L::Top96},
    {"MOSEL(V29C51002T)/SYNCMOS(F29C51002T)", 0x40, 0x02, 0x040000, 0x200, B::Jedec5555, L::U512},
    {"MOSEL(V29C51002B)/SYNCMOS(F29C51002B)", 0x40, 0xA2, 0x040000, 0x200, B::Jedec5555, L::U512},
    {"EON(EN29F002/EN29F002N)", 0x7F, 0x7F, 0x040000, 0x2000, B::Byte555, L::TopBoot},
    {"Hynix(HY29F800B)", 0xAD, 0x58, 0x100000, 0x1000, B::Word16, L::BottomBoot},
    {"Hynix(HY29F800T)", 0xAD, 0xD6, 0x100000, 0x1000, B::Word16, L::TopBoot},
    {"Hynix(HY29LV800T)", 0xAD, 0xDA, 0x100000, 0x1000, B::Word16, L::TopBoot},
    {"Hynix(HY29LV800B)", 0xAD, 0x5B, 0x100000, 0x1000, B::Word16, L::BottomBoot},
    {"FUJITSU(MBM29LV800TA)", 0x04, 0xDA, 0x100000, 0x1000, B::Word16, L::TopBoot},
    {"FUJITSU(MBM29LV800BA)", 0x04, 0x5B, 0x100000, 0x1000, B::Word16, L::BottomBoot},
    {"FUJITSU(MBM29LV160TE)", 0x04, 0xC4, 0x200000, 0x1000, B::Word16, L::TopBoot},
    {"FUJITSU(MBM29LV160BE)", 0x04, 0x49, 0x200000, 0x1000, B::Word16, L::BottomBoot},
    {"FUJITSU(MBM29DL32TF/BF)", 0x04, 0x7E, 0x400000, 0x1000, B::Word16, L::Top8k},
    {"ATMEL(AT49F8192AT_)", 0x1F, 0xA3, 0x100000, 0x2000, B::Word16, L::Top8k},
    {"Hynix(HY29LV160T)", 0xAD, 0xC4, 0x200000, 0x1000, B::Word16, L::TopBoot},
    {"AMIC(A29L160UV)", 0x37, 0x29, 0x200000, 0x1000, B::Word16, L::TopBoot},
    {"MXIC(A29LV160ATT/MX29LV160BT)", 0xC2, 0xC4, 0x200000, 0x1000, B::Word16, L::TopBoot},
    {"MXIC(A29LV160ABB/MX29LV160BB)", 0xC2, 0x49, 0x200000, 0x1000, B::Word16, L::BottomBoot},
    {"ATMEL(AT49BV162A)", 0x1F, 0xC0, 0x100000, 0x1000, B::Word16, L::Bottom8k},
    {"ATMEL(AT49BV162ATT)", 0x1F, 0xC2, 0x100000, 0x1000, B::Word16, L::Top8k},
    {"AMIC(A29L160HUVTT)", 0xAD, 0xC4, 0x200000, 0x1000, B::Word16, L::TopBoot},
    {"AMIC(A29L160HUVBB)", 0xAD, 0x49, 0x200000, 0x1000, B::Word16, L::BottomBoot},
    {"SST(SST36VF1601C)", 0xBF, 0x4B, 0x200000, 0x1000, B::Word16, L::U4k},
    {"SST(SST36VF1602C)", 0xBF, 0x4A, 0x200000, 0x1000, B::Word16, L::U4k},
    {"SST(SST39VF1681)", 0xBF, 0xC8, 0x200000, 0x1000, B::Byte8Aaa, L::U4k, 18, 40, 7},
    {"SST(SST36VF1682)", 0xBF, 0xC9, 0x200000, 0x1000, B::Byte8Aaa, L::U4k},
    {"MXIC(MX29LV640MB/T)", 0xC2, 0x7E, 0x800000, 0x2000, B::Word16, L::Bottom8k, 900, 28000, 11},
    {"MXIC(MX29LV640BT)", 0xC2, 0xC9, 0x800000, 0x2000, B::Word16, L::Top8k},
    {"MXIC(MX29LV640BB)", 0xC2, 0xCB, 0x800000, 0x2000, B::Word16, L::Bottom8k},
    {"SST(SST39VF6402)", 0xBF, 0x6A, 0x800000, 0x1000, B::Word16, L::U4k},
    {"SST(SST39VF6401)", 0xBF, 0x6B, 0x800000, 0x1000, B::Word16, L::U4k},
    {"ST(M29W640DT)", 0x20, 0xDE, 0x800000, 0x2000, B::Word16, L::Top8k},
    {"ST(M29W640DB)", 0x20, 0xDF, 0x800000, 0x2000, B::Word16, L::Bottom8k},
    {"AMD(AM29LV800DT)", 0x01, 0xDA, 0x100000, 0x2000, B::Word16, L::TopBoot},
    {"AMD(AM29LV800DB)", 0x01, 0x5B, 0x100000, 0x2000, B::Word16, L::BottomBoot},
    {"ATMEL(AT49BV802A)", 0x1F, 0xC1, 0x100000, 0x2000, B::Word16, L::Bottom8k},
    {"ATMEL(AT49BV802AT)", 0x1F, 0xC3, 0x100000, 0x2000, B::Word16, L::Top8k},
};

struct SerialRow {
    const char* name;
    std::uint8_t m, type, capacity;  // capacity EE: found through the signature (RES)
    // sector: the smallest erase (4K parts take 20 for it, all take D8 for 64K).
    std::uint32_t size, sector, sectorMs, chipMs;
    std::uint8_t signature;
};

constexpr SerialRow kSerial[] = {
    {"ST(M25P16)", 0x20, 0x20, 0x15, 2048 * K, 64 * K, 600, 13000, 0x14},
    {"ST(M25P32)", 0x20, 0x20, 0x16, 4096 * K, 64 * K, 600, 23000, 0x15},
    {"NEX(NX25P16)", 0xEF, 0x20, 0x15, 2048 * K, 64 * K, 500, 10000, 0x14},
    {"Spansion(S25FL016A)", 0xEF, 0x20, 0x15, 2048 * K, 64 * K, 500, 10000, 0x14},
    {"MXIC(25L160)", 0xC2, 0x20, 0x15, 2048 * K, 4 * K, 90, 15000, 0x14},
    {"SST(25VF16)", 0xBF, 0x41, 0xEE, 2048 * K, 4 * K, 25, 50, 0},
};

struct Times {
    std::uint32_t sectorMs, chipMs, programUs;
};

// Typical figures of each class of part: 3 V AMD-style parts (x8/x16 and the new
// 8-bit decode), 5 V 8-bit parts on 555/2AA, and the old JEDEC 5555/2AAA parts.
Times classTimes(ChipBus bus) {
    switch (bus) {
        case ChipBus::Word16:
            return {700, 30000, 9};
        case ChipBus::Byte8Aaa:
            return {700, 15000, 9};
        case ChipBus::Byte555:
            return {1000, 8000, 14};
        default:
            return {1000, 4000, 20};
    }
}

std::vector<SectorRun> layout(const ParallelRow& r) {
    switch (r.layout) {
        case L::U512:
            return uniform(r.size, 512);
        case L::U4k:
            return uniform(r.size, 4 * K);
        case L::U16k:
            return uniform(r.size, 16 * K);
        case L::U64k:
            return uniform(r.size, 64 * K);
        case L::Whole:
            return {{1, r.size}};
        case L::TopBoot:
            return topBoot(r.size);
        case L::BottomBoot:
            return bottomBoot(r.size);
        case L::Top8k:
            return top8k(r.size);
        case L::Bottom8k:
            return bottom8k(r.size);
        case L::Top96:
            return top96(r.size);
    }
    return {{1, r.size}};
}

std::vector<ChipModel> makeBuiltIns() {
    std::vector<ChipModel> v;
    for (const ParallelRow& r : kParallel) {
        const Times t = classTimes(r.bus);
        ChipModel c =
            parallel(r.name, r.bus, r.m, r.d, r.size, layout(r), r.sectorMs ? r.sectorMs : t.sectorMs,
                     r.chipMs ? r.chipMs : t.chipMs, r.programUs ? r.programUs : t.programUs);
        c.sectorErase = r.layout != L::Whole;
        v.push_back(std::move(c));
    }
    for (const SerialRow& r : kSerial) {
        ChipModel c =
            serial(r.name, r.m, r.type, r.capacity, r.size, r.sector, r.sectorMs, r.chipMs, r.signature);
        if (r.capacity == 0xEE) {
            // The SST part: no JEDEC id, one byte per program command.
            c.answersRdid = false;
            c.byteProgramOnly = true;
            c.programUs = 10;
            c.blockEraseMs = r.sectorMs;
        }
        v.push_back(std::move(c));
    }
    return v;
}

std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// The part numbers inside a database name: "AMD(AM29F010)/NEX(NX29F010)" gives
// AM29F010 and NX29F010 (vendor names alone name no part).
std::vector<std::string> nameParts(std::string_view name) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : name) {
        if (c == '(' || c == ')' || c == '/' || c == ' ') {
            if (std::any_of(cur.begin(), cur.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
                parts.push_back(upper(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (std::any_of(cur.begin(), cur.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        parts.push_back(upper(cur));
    return parts;
}

std::optional<std::uint32_t> hexId(std::string_view s) {
    std::string digits;
    for (char c : s)
        if (c != ':' && c != ' ') digits += c;
    if (digits.size() != 4 && digits.size() != 6) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        v = v * 16 + static_cast<std::uint32_t>(
                         std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10);
    }
    return digits.size() == 4 ? v : (v | 0x1000000u);
}

// ---- Flashinf.ini ----------------------------------------------------------------

std::uint32_t hexField(std::string_view f) {
    std::uint32_t v = 0;
    for (char c : f) {
        if (c >= '0' && c <= '9')
            v = v * 16 + static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v = v * 16 + static_cast<std::uint32_t>(c - 'A' + 10);
    }
    return v;
}

// Comma-separated fields; empty fields do not count, leading spaces are skipped and
// a field ends at its first space.
std::vector<std::string> fields(std::string_view line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        const std::size_t comma = std::min(line.find(',', i), line.size());
        std::string_view f = line.substr(i, comma - i);
        while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
        f = f.substr(0, f.find(' '));
        if (!f.empty()) out.emplace_back(f);
        i = comma + 1;
    }
    return out;
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> ChipModel::sectorOf(std::uint32_t address) const {
    std::uint32_t base = 0;
    for (const SectorRun& r : sectors) {
        const std::uint64_t runBytes = std::uint64_t{r.count} * r.size;
        if (address < base + runBytes) return {base + (address - base) / r.size * r.size, r.size};
        base += static_cast<std::uint32_t>(runBytes);
    }
    return {0, size};
}

const std::vector<ChipModel>& builtInChips() {
    static const std::vector<ChipModel> chips = makeBuiltIns();
    return chips;
}

std::vector<ChipModel> parseFlashinf(std::string_view text) {
    std::vector<ChipModel> rows;
    const std::size_t first = text.find('[');
    if (first == std::string_view::npos || text.substr(first, 7) != "[Flash]") return rows;
    // Section bodies: "[Flash]" up to the second '[', "[ZP6650]" after it. A header
    // other than these ends the scan; its lines still belong to the section before.
    const std::size_t second = text.find('[', first + 1);
    const bool hasSerial = second != std::string_view::npos && text.substr(second, 8) == "[ZP6650]";
    const std::string_view flashBody = text.substr(first, (hasSerial ? second : text.size()) - first);
    const std::string_view serialBody = hasSerial ? text.substr(second) : std::string_view{};

    auto eachLine = [](std::string_view body, auto&& f) {
        std::size_t nl = body.find_first_of("\r\n");  // the header line is no row
        std::size_t i = nl == std::string_view::npos ? body.size() : nl;
        while (i < body.size()) {
            while (i < body.size() && (body[i] == '\r' || body[i] == '\n')) ++i;
            const std::size_t end = std::min(body.find_first_of("\r\n", i), body.size());
            const std::string_view line = body.substr(i, end - i);
            if (line.find("////") == std::string_view::npos) f(line);
            i = end;
        }
    };
    auto known = [&rows](const ChipModel& c) {
        return std::any_of(rows.begin(), rows.end(), [&](const ChipModel& r) {
            return r.serial() == c.serial() && r.manufacturer == c.manufacturer && r.device == c.device &&
                   (!c.serial() || r.capacity == c.capacity);
        });
    };
    eachLine(flashBody, [&](std::string_view line) {
        const auto f = fields(line);
        if (f.size() < 5) return;
        const std::uint32_t size = hexField(f[2]);
        ChipModel c = parallel(f[4].substr(0, 47), ChipBus::Word16, static_cast<std::uint8_t>(hexField(f[0])),
                               static_cast<std::uint8_t>(hexField(f[1])), size,
                               stepSectors(size, hexField(f[3])), 700, 30000, 9);
        if (size != 0 && size <= kMaxSize && !known(c)) rows.push_back(std::move(c));
    });
    eachLine(serialBody, [&](std::string_view line) {
        const auto f = fields(line);
        if (f.size() < 16) return;
        const std::uint32_t size = hexField(f[4]);
        ChipModel c = serial(f[15].substr(0, 47), static_cast<std::uint8_t>(hexField(f[0])),
                             static_cast<std::uint8_t>(hexField(f[1])),
                             static_cast<std::uint8_t>(hexField(f[2])), size, 64 * K, 600, 13000, 0x14);
        // A serial part's sectors are uniform: 4K or 64K as the row says.
        const std::uint32_t sector = hexField(f[5]) == 4 * K ? 4 * K : 64 * K;
        c.sectors = size % sector == 0 ? uniform(size, sector) : std::vector<SectorRun>{{1, size}};
        c.byteProgramOnly = (hexField(f[3]) & 0xFF) != 0;
        if (c.byteProgramOnly) c.programUs = 10;
        c.answersRdid = c.capacity != 0xEE;
        if (size != 0 && size <= kMaxSize && !known(c)) rows.push_back(std::move(c));
    });
    return rows;
}

std::optional<ChipModel> findChip(std::string_view nameOrId, const std::vector<ChipModel>& extra) {
    const std::string want = upper(nameOrId);
    if (want.empty()) return std::nullopt;
    std::vector<const ChipModel*> all;
    for (const auto& c : extra) all.push_back(&c);
    for (const auto& c : builtInChips()) all.push_back(&c);
    for (const ChipModel* c : all)
        if (upper(c->name) == want) return *c;
    for (const ChipModel* c : all) {
        const auto parts = nameParts(c->name);
        if (std::find(parts.begin(), parts.end(), want) != parts.end()) return *c;
    }
    if (const auto id = hexId(nameOrId)) {
        for (const ChipModel* c : all) {
            if (*id & 0x1000000u) {
                const std::uint32_t v = *id & 0xFFFFFF;
                if (c->serial() && c->manufacturer == (v >> 16) && c->device == ((v >> 8) & 0xFF) &&
                    c->capacity == (v & 0xFF))
                    return *c;
            } else if (!c->serial() && c->manufacturer == (*id >> 8) && c->device == (*id & 0xFF)) {
                return *c;
            }
        }
    }
    return std::nullopt;
}

}  // namespace zep::sim
