#include "flash_chips.h"

#include <algorithm>
#include <cctype>

namespace zep::sim {

namespace {

constexpr std::uint32_t K = 1024;
constexpr std::uint32_t kMaxSize = 16 * K * K;  // what 24 address bits reach

std::vector<SectorRun> uniform(std::uint32_t size, std::uint32_t sector) { return {{size / sector, sector}}; }
// AMD-style boot blocks: 16K, 8K, 8K, 32K at one end of an otherwise 64K-sector part.
std::vector<SectorRun> topBoot(std::uint32_t size) {
    return {{(size - 64 * K) / (64 * K), 64 * K}, {1, 32 * K}, {2, 8 * K}, {1, 16 * K}};
}
std::vector<SectorRun> bottomBoot(std::uint32_t size) {
    return {{1, 16 * K}, {2, 8 * K}, {1, 32 * K}, {(size - 64 * K) / (64 * K), 64 * K}};
}
// Eight 8K boot sectors at one end (the 32 Mbit and 64 Mbit parts).
std::vector<SectorRun> top8k(std::uint32_t size) {
    return {{(size - 64 * K) / (64 * K), 64 * K}, {8, 8 * K}};
}
std::vector<SectorRun> bottom8k(std::uint32_t size) {
    return {{8, 8 * K}, {(size - 64 * K) / (64 * K), 64 * K}};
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
    c.programUs = 1400;  // a page program
    return c;
}

std::vector<ChipModel> makeBuiltIns() {
    using B = ChipBus;
    std::vector<ChipModel> v;
    // Times are the parts' typical figures, rounded.
    v.push_back(
        parallel("AMD(AM29LV320DT)", B::Word16, 0x01, 0xF6, 4096 * K, top8k(4096 * K), 700, 35000, 9));
    v.push_back(
        parallel("AMD(AM29LV320DB)", B::Word16, 0x01, 0xF9, 4096 * K, bottom8k(4096 * K), 700, 35000, 9));
    v.push_back(
        parallel("MXIC(MX29LV320T)", B::Word16, 0xC2, 0xA7, 4096 * K, top8k(4096 * K), 700, 30000, 9));
    v.push_back(
        parallel("MXIC(MX29LV320B)", B::Word16, 0xC2, 0xA8, 4096 * K, bottom8k(4096 * K), 700, 30000, 9));
    v.push_back(
        parallel("MXIC(MX29LV640MB/T)", B::Word16, 0xC2, 0x7E, 8192 * K, bottom8k(8192 * K), 900, 28000, 11));
    v.push_back(parallel("AMD(AM29LV160DT  S29AL016MT)", B::Word16, 0x01, 0xC4, 2048 * K, topBoot(2048 * K),
                         700, 25000, 9));
    v.push_back(parallel("ST(M29W160DT) / ST(M29W160ET)", B::Word16, 0x20, 0xC4, 2048 * K, topBoot(2048 * K),
                         800, 25000, 10));
    v.push_back(
        parallel("MXIC(MX29LV008T)", B::Byte8Aaa, 0xC2, 0x3E, 1024 * K, topBoot(1024 * K), 700, 15000, 9));
    v.push_back(
        parallel("SST(SST39VF1681)", B::Byte8Aaa, 0xBF, 0xC8, 2048 * K, uniform(2048 * K, 4 * K), 18, 40, 7));
    v.push_back(parallel("AMD(AM29F010)/NEX(NX29F010)", B::Byte555, 0x01, 0x20, 128 * K,
                         uniform(128 * K, 16 * K), 1000, 3000, 14));
    v.push_back(
        parallel("AMIC(A29001/290011)", B::Byte555, 0x37, 0xA1, 128 * K, topBoot(128 * K), 1000, 4000, 14));
    v.push_back(
        parallel("MXIC(MX29F001T)", B::Jedec5555, 0xC2, 0x18, 128 * K, topBoot(128 * K), 1000, 3000, 14));
    v.push_back(
        parallel("MXIC(MX29F001B)", B::Jedec5555, 0xC2, 0x19, 128 * K, bottomBoot(128 * K), 1000, 3000, 14));
    v.push_back(
        parallel("SST(SST39SF010)", B::Jedec5555, 0xBF, 0x37, 128 * K, uniform(128 * K, 4 * K), 25, 100, 20));
    v.push_back(parallel("ATMEL(AT49F040)", B::Jedec5555, 0x1F, 0x13, 512 * K, uniform(512 * K, 512 * K),
                         10000, 10000, 30));

    v.push_back(serial("ST(M25P16)", 0x20, 0x20, 0x15, 2048 * K, 64 * K, 600, 13000, 0x14));
    v.push_back(serial("ST(M25P32)", 0x20, 0x20, 0x16, 4096 * K, 64 * K, 600, 23000, 0x15));
    v.push_back(serial("NEX(NX25P16)", 0xEF, 0x20, 0x15, 2048 * K, 64 * K, 500, 10000, 0x14));
    v.push_back(serial("MXIC(25L160)", 0xC2, 0x20, 0x15, 2048 * K, 64 * K, 500, 15000, 0x14));
    ChipModel sst = serial("SST(25VF16)", 0xBF, 0x41, 0xEE, 2048 * K, 4 * K, 25, 50, 0);
    sst.answersRdid = false;
    sst.byteProgramOnly = true;
    sst.programUs = 10;
    v.push_back(std::move(sst));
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

std::vector<SectorRun> fileSectors(std::uint32_t size, std::uint32_t sector) {
    if (size == 0) return {};
    if (sector == 0 || sector > size || size % sector != 0) return {{1, size}};
    if (sector >= 64 * K || size <= 128 * K || (64 * K) % sector != 0 || size % (64 * K) != 0)
        return uniform(size, sector);
    // Small sectors at both ends, where boot blocks may lie; 64K between.
    return {{64 * K / sector, sector}, {(size - 128 * K) / (64 * K), 64 * K}, {64 * K / sector, sector}};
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
                               fileSectors(size, hexField(f[3])), 700, 30000, 9);
        if (size != 0 && size <= kMaxSize && !known(c)) rows.push_back(std::move(c));
    });
    eachLine(serialBody, [&](std::string_view line) {
        const auto f = fields(line);
        if (f.size() < 16) return;
        const std::uint32_t size = hexField(f[4]);
        ChipModel c = serial(f[15].substr(0, 47), static_cast<std::uint8_t>(hexField(f[0])),
                             static_cast<std::uint8_t>(hexField(f[1])),
                             static_cast<std::uint8_t>(hexField(f[2])), size, 64 * K, 600, 13000, 0x14);
        c.sectors = fileSectors(size, hexField(f[5]));
        c.byteProgramOnly = (hexField(f[3]) & 0xFF) != 0;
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
