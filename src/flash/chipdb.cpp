/*
 * Builds the tables of known flash chips and finds a chip's position in them from its id bytes.
 * Text from a file is cut into lines and fields, turned into rows and checked for size and
 * repeated ids; the compiled-in rows are then put behind them. This order carries the meaning: the
 * lookups take the first match, so a file row overrides a built-in one with the same ids, and the
 * last row stands for an unknown chip. One static database serves the program and is replaced as a
 * whole when the file is loaded.
 */
#include "flash/chipdb.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/progfolder.h"
#include "common/zepbase.h"
#include "platform/dialogs.h"

namespace zep::flash {

namespace {

struct ParallelSeed {
    std::uint8_t m, d;
    std::uint32_t size, sector;
    const char* name;
};

// Holds a serial row in compact form, for the built-in table and also for a line just read from
// the file. serialRow turns both into the full row, so the order of the command bytes is defined
// in one place.
struct SerialSeed {
    std::uint8_t m, t, c, byteProgram;
    std::uint32_t size, sector;
    // In order: page program, read, sector erase, chip erase, read status, write status, enable
    // write status, write enable, busy mask. serialRow and the file's fields 6 to 14 follow the
    // same order.
    std::uint8_t ops[9];
    const char* name;
};

// Positions matter: the erase and program quirks refer to rows 0 to 3, 11, 23, 24, 48.
constexpr ParallelSeed kParallel[kBuiltInParallelRows] = {
    {0x01, 0xF6, 0x400000, 0x2000, "AMD(AM29LV320DT)"},
    {0x01, 0xF9, 0x400000, 0x2000, "AMD(AM29LV320DB)"},
    {0xC2, 0xA7, 0x400000, 0x2000, "MXIC(MX29LV320T)"},
    {0xC2, 0xA8, 0x400000, 0x2000, "MXIC(MX29LV320B)"},
    {0x01, 0x20, 0x020000, 0x4000, "AMD(AM29F010)/NEX(NX29F010)"},
    {0x01, 0xD5, 0x100000, 0x1000, "AMD(AM29F080B)"},
    {0x01, 0xC7, 0x200000, 0x1000, "AMD(AM29LV116DT)"},
    {0x01, 0x4C, 0x200000, 0x1000, "AMD(AM29LV116DB)"},
    {0x01, 0xC4, 0x200000, 0x1000, "AMD(AM29LV160DT  S29AL016MT)"},
    {0x01, 0x49, 0x200000, 0x1000, "AMD(AM29LV160DB  S29AL016MB)"},
    {0xC2, 0x18, 0x020000, 0x1000, "MXIC(MX29F001T)"},
    {0xC2, 0x19, 0x020000, 0x1000, "MXIC(MX29F001B)"},
    {0xC2, 0x3E, 0x100000, 0x1000, "MXIC(MX29LV008T)"},
    {0xC2, 0x37, 0x100000, 0x1000, "MXIC(MX29LV008B)"},
    {0xC2, 0xDA, 0x100000, 0x1000, "MXIC(MX29LV800T)"},
    {0xC2, 0x5B, 0x100000, 0x1000, "MXIC(MX29LV800B)"},
    {0xC2, 0xDA, 0x100000, 0x1000, "MXIC(MX29LV800T)"},
    {0xC2, 0xF2, 0x100000, 0x1000, "MXIC(MX29F080)"},
    {0xC2, 0xB0, 0x040000, 0x2000, "MXIC(MX29F002T)"},
    {0xC2, 0x34, 0x040000, 0x2000, "MXIC(MX29F002B)"},
    {0xC2, 0x17, 0x010000, 0x1000, "MXIC(MX29F512T)"},
    {0xC2, 0xD6, 0x100000, 0x1000, "MXIC(MX29F800T)"},
    {0xC2, 0x58, 0x100000, 0x1000, "MXIC(MX29F800B)"},
    {0xBF, 0x01, 0x020000, 0x1000, "SST(SST27SF010)"},
    {0xBF, 0x37, 0x020000, 0x1000, "SST(SST39SF010)"},
    {0xBF, 0xB6, 0x040000, 0x1000, "SST(SST39SF020)"},
    {0xBF, 0xB7, 0x080000, 0x1000, "SST(SST39SF040)"},
    {0xBF, 0xB4, 0x010000, 0x1000, "SST(SST39SF512)"},
    {0xBF, 0xD5, 0x020000, 0x1000, "SST(SST39VF010)"},
    {0xBF, 0xD6, 0x040000, 0x1000, "SST(SST39VF020)"},
    {0xBF, 0xD7, 0x080000, 0x1000, "SST(SST39VF040)"},
    {0xBF, 0xD4, 0x010000, 0x1000, "SST(SST39VF512)"},
    {0xBF, 0xD8, 0x100000, 0x1000, "SST(SST39LF/VF080)"},
    {0xBF, 0xD9, 0x200000, 0x1000, "SST(SST39LF/VF016)"},
    {0x20, 0xD7, 0x100000, 0x1000, "ST(M29W800AT) / ST(M29W800DT)"},
    {0x20, 0x5B, 0x100000, 0x1000, "ST(M29W800AB) / ST(M29W800DB)"},
    {0x20, 0xF1, 0x100000, 0x1000, "ST(M29F080A)"},
    {0x20, 0xC4, 0x200000, 0x1000, "ST(M29W160DT) / ST(M29W160ET)"},
    {0x20, 0x49, 0x200000, 0x1000, "ST(M29W160DB) / ST(M29W160EB)"},
    {0x40, 0x01, 0x020000, 0x200, "MOSEL(V29C51001T)/SYNCMOS((F29C51001T)"},
    {0x40, 0xA1, 0x020000, 0x200, "MOSEL(V29C51001B)/SYNCMOS((F29C51001B)"},
    {0x1F, 0x03, 0x010000, 0x10000, "ATMEL(AT49F512)"},
    {0x1F, 0x04, 0x020000, 0x2000, "ATMEL(AT49F001NT)"},
    {0x1F, 0x05, 0x020000, 0x2000, "ATMEL(AT49F001N)"},
    {0x1F, 0x13, 0x080000, 0x80000, "ATMEL(AT49F040)"},
    {0x1F, 0xA3, 0x100000, 0x2000, "ATMEL(AT49F8192AT)"},
    {0x1F, 0xA0, 0x100000, 0x2000, "ATMEL(AT49F8192A)"},
    {0x37, 0x8C, 0x040000, 0x2000, "AMIC(A29002L)"},
    {0x37, 0xA1, 0x020000, 0x1000, "AMIC(A29001/290011)"},
    {0x37, 0x0E, 0x100000, 0x1000, "AMIC(A29800T)"},
    {0x37, 0x8F, 0x100000, 0x1000, "AMIC(A29800B)"},
    {0x37, 0x0D, 0x040000, 0x2000, "AMIC(A29002U)"},
    {0x9D, 0x1D, 0x040000, 0x20000, "PMC(PM29F002T)"},
    {0xAD, 0xB0, 0x040000, 0x10000, "HYUNDAI(HY29F002T)"},
    {0xDA, 0x0B, 0x040000, 0x20000, "WIBOND(W49F002U)"},
    {0x40, 0x02, 0x040000, 0x200, "MOSEL(V29C51002T)/SYNCMOS(F29C51002T)"},
    {0x40, 0xA2, 0x040000, 0x200, "MOSEL(V29C51002B)/SYNCMOS(F29C51002B)"},
    {0x7F, 0x7F, 0x040000, 0x2000, "EON(EN29F002/EN29F002N)"},
    {0xAD, 0x58, 0x100000, 0x1000, "Hynix(HY29F800B)"},
    {0xAD, 0xD6, 0x100000, 0x1000, "Hynix(HY29F800T)"},
    {0xAD, 0xDA, 0x100000, 0x1000, "Hynix(HY29LV800T)"},
    {0xAD, 0x5B, 0x100000, 0x1000, "Hynix(HY29LV800B)"},
    {0x04, 0xDA, 0x100000, 0x1000, "FUJITSU(MBM29LV800TA)"},
    {0x04, 0x5B, 0x100000, 0x1000, "FUJITSU(MBM29LV800BA)"},
    {0x04, 0xC4, 0x200000, 0x1000, "FUJITSU(MBM29LV160TE)"},
    {0x04, 0x49, 0x200000, 0x1000, "FUJITSU(MBM29LV160BE)"},
    {0x04, 0x7E, 0x400000, 0x1000, "FUJITSU(MBM29DL32TF/BF)"},
    {0x1F, 0xA3, 0x100000, 0x2000, "ATMEL(AT49F8192AT_)"},
    {0xAD, 0xC4, 0x200000, 0x1000, "Hynix(HY29LV160T)"},
    {0x37, 0x29, 0x200000, 0x1000, "AMIC(A29L160UV)"},
    {0xC2, 0xC4, 0x200000, 0x1000, "MXIC(A29LV160ATT/MX29LV160BT)"},
    {0xC2, 0x49, 0x200000, 0x1000, "MXIC(A29LV160ABB/MX29LV160BB)"},
    {0x1F, 0xC0, 0x100000, 0x1000, "ATMEL(AT49BV162A)"},
    {0x1F, 0xC2, 0x100000, 0x1000, "ATMEL(AT49BV162ATT)"},
    {0xAD, 0xC4, 0x200000, 0x1000, "AMIC(A29L160HUVTT)"},
    {0xAD, 0x49, 0x200000, 0x1000, "AMIC(A29L160HUVBB)"},
    {0xBF, 0x4B, 0x200000, 0x1000, "SST(SST36VF1601C)"},
    {0xBF, 0x4A, 0x200000, 0x1000, "SST(SST36VF1602C)"},
    {0xBF, 0xC8, 0x200000, 0x1000, "SST(SST39VF1681)"},
    {0xBF, 0xC9, 0x200000, 0x1000, "SST(SST36VF1682)"},
    {0xC2, 0x7E, 0x800000, 0x2000, "MXIC(MX29LV640MB/T)"},
    {0xC2, 0xC9, 0x800000, 0x2000, "MXIC(MX29LV640BT)"},
    {0xC2, 0xCB, 0x800000, 0x2000, "MXIC(MX29LV640BB)"},
    {0xBF, 0x6A, 0x800000, 0x1000, "SST(SST39VF6402)"},
    {0xBF, 0x6B, 0x800000, 0x1000, "SST(SST39VF6401)"},
    {0x20, 0xDE, 0x800000, 0x2000, "ST(M29W640DT)"},
    {0x20, 0xDF, 0x800000, 0x2000, "ST(M29W640DB)"},
    {0x01, 0xDA, 0x100000, 0x2000, "AMD(AM29LV800DT)"},
    {0x01, 0x5B, 0x100000, 0x2000, "AMD(AM29LV800DB)"},
    {0x1F, 0xC1, 0x100000, 0x2000, "ATMEL(AT49BV802A)"},
    {0x1F, 0xC3, 0x100000, 0x2000, "ATMEL(AT49BV802AT)"},
    {0xFF, 0xFF, 0x200000, 0x1000, "Unknown Flash Type"},
};

// The ids EF 20 15 occur in rows 2 and 3. lookupSerial returns the first of them, so row 3 is
// reached only by its position.
constexpr SerialSeed kSerial[kBuiltInSerialRows] = {
    {0x20,
     0x20,
     0x15,
     0,
     0x200000,
     0x10000,
     {0x02, 0x03, 0xD8, 0xC7, 0x05, 0x01, 0x06, 0x06, 0x01},
     "ST(M25P16)"},
    {0x20,
     0x20,
     0x16,
     0,
     0x400000,
     0x10000,
     {0x02, 0x03, 0xD8, 0xC7, 0x05, 0x01, 0x06, 0x06, 0x01},
     "ST(M25P32)"},
    {0xEF,
     0x20,
     0x15,
     0,
     0x200000,
     0x10000,
     {0x02, 0x03, 0xD8, 0xC7, 0x05, 0x01, 0x06, 0x06, 0x01},
     "NEX(NX25P16)"},
    {0xEF,
     0x20,
     0x15,
     0,
     0x200000,
     0x10000,
     {0x02, 0x03, 0xD8, 0xC7, 0x05, 0x01, 0x06, 0x06, 0x01},
     "Spansion(S25FL016A)"},
    {0xC2,
     0x20,
     0x15,
     0,
     0x200000,
     0x10000,
     {0x02, 0x03, 0xD8, 0xC7, 0x05, 0x01, 0x06, 0x06, 0x01},
     "MXIC(25L160)"},
    {0xBF,
     0x41,
     0xEE,
     1,
     0x200000,
     0x10000,
     {0x02, 0x03, 0xD8, 0x60, 0x05, 0x01, 0x50, 0x06, 0x01},
     "SST(25VF16)"},
    {0xFF,
     0xFF,
     0xFF,
     0,
     0x200000,
     0x10000,
     {0x02, 0x03, 0xD8, 0xC7, 0x05, 0x01, 0x06, 0x06, 0x01},
     "Unknown Flash Type"},
};

// A name that is too long is cut, not refused: of 60 characters the first 47 stay and the zero
// goes into the last place.
void setName(char (&dst)[kChipNameSize], std::string_view name) {
    const std::size_t n = std::min(name.size(), kChipNameSize - 1);
    std::copy_n(name.begin(), n, dst);
    dst[n] = '\0';
}

_strucManuInfo parallelRow(const ParallelSeed& s) {
    _strucManuInfo r;
    r.manufacturerId = s.m;
    r.deviceId = s.d;
    r.size = s.size;
    r.sectorSize = s.sector;
    setName(r.name, s.name);
    return r;
}

_strucManuInfoSerial serialRow(const SerialSeed& s) {
    _strucManuInfoSerial r;
    r.manufacturerId = s.m;
    r.memoryType = s.t;
    r.capacityId = s.c;
    r.byteProgram = s.byteProgram;
    r.size = s.size;
    r.sectorSize = s.sector;
    // The pointers stand in the order of SerialSeed::ops, since the loop below pairs them by index
    // alone. Swapping two entries here would send the wrong command to the chip without an error
    // at compile time.
    std::uint8_t* ops[9] = {&r.opPageProgram,       &r.opRead,        &r.opSectorErase,
                            &r.opChipErase,         &r.opReadStatus,  &r.opWriteStatus,
                            &r.opEnableWriteStatus, &r.opWriteEnable, &r.busyMask};
    for (int i = 0; i < 9; ++i) *ops[i] = s.ops[i];
    setName(r.name, s.name);
    return r;
}

// The fields of a line: commas separate, consecutive commas count as one; in each
// field leading spaces are skipped and the field ends at its first space.
std::vector<std::string_view> splitFields(std::string_view line) {
    // The fields are views into the caller's text and hold only as long as it does. For example
    // "C2,,A7, 400000 x" gives "C2", "A7" and "400000".
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ',') ++i;
        if (i >= line.size()) break;
        const std::size_t end = std::min(line.find(',', i), line.size());
        std::string_view f = line.substr(i, end - i);
        const std::size_t first = f.find_first_not_of(' ');
        // A field of spaces only becomes an empty view but still counts as a field, unlike the
        // nothing between two commas.
        f = first == std::string_view::npos ? std::string_view{} : f.substr(first);
        f = f.substr(0, std::min(f.find(' '), f.size()));
        fields.push_back(f);
        i = end;
    }
    return fields;
}

// Only the low eight bits are kept, so a value of 0x1C2 becomes 0xC2 and is not reported.
std::uint8_t byteField(std::string_view f) { return static_cast<std::uint8_t>(HexTextValue(f) & 0xFFu); }

struct Line {
    std::size_t begin, end;  // offsets of the line's text, without its end
};

// A line ends at a CR (a line feed right after it belongs to the end) or at a
// bare line feed, so that files written on either system read the same.
std::vector<Line> splitLines(std::string_view text) {
    // Empty lines get an entry too, so that index + 1 is the line number an editor shows. "a\r\nb"
    // gives the offsets {0, 1} and {3, 4}.
    std::vector<Line> lines;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back({begin, i});
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        begin = i + 1;
    }
    // A last line without an end is still taken; a text that closes with a line end gets no extra
    // empty line.
    if (begin < text.size()) lines.push_back({begin, text.size()});
    return lines;
}

// Why no chip has this size, or empty. A size is what every job reads to its end
// and what a backup's file becomes: 0 would replace a backup with nothing, a huge
// one would read for ever.
constexpr std::uint32_t kLargestChip = 64u * 1024 * 1024;

std::string sizeProblem(std::uint32_t size, std::uint32_t sector) {
    if (size == 0) return "size 0 is no chip size";
    if (size > kLargestChip) return "size " + HexText(size, 6) + " is above 64 MiB";
    // The test for 0 must come first, as the remainder would otherwise divide by zero. Size
    // 0x30000 with sector 0x20000 leaves 0x10000 and is refused, and so is a size smaller than its
    // sector.
    if (sector == 0 || size % sector != 0)
        return "size " + HexText(size, 6) + " is not a multiple of the sector size " + HexText(sector, 4);
    return {};
}

// The lines are in rising order, so the first one whose end is not before the offset holds it.
// With no such line the result is the number of lines, which makes the row loops run zero times.
std::size_t lineOf(const std::vector<Line>& lines, std::size_t offset) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (offset <= lines[i].end) return i;
    return lines.size();
}

}  // namespace

// Starting with the built-in rows gives the lookups their unknown-chip row even before a file is
// loaded.
ChipDatabase::ChipDatabase() { appendBuiltIns(); }

// Leaves the tables without an unknown-chip row, so appendBuiltIns has to follow before the
// lookups are of use.
void ChipDatabase::clear() {
    parallel.clear();
    serial.clear();
    refusedRows.clear();
}

// Must be the last step that adds rows, because the lookups treat whatever row is last as the
// unknown chip. Ids are not compared here: a built-in row overridden by the file stays in the
// table behind it. With three file rows in front, built-in row 11 stands at position 14.
void ChipDatabase::appendBuiltIns() {
    for (const ParallelSeed& s : kParallel) parallel.push_back(parallelRow(s));
    for (const SerialSeed& s : kSerial) serial.push_back(serialRow(s));
}

// A returned message does not mean failure: the rows that could be read are in the tables all the
// same. Rows are added behind those already there, so the tables should be empty when this is
// called.
std::optional<std::string> ChipDatabase::parseFlashinf(std::string_view text) {
    std::optional<std::string> message;
    const std::size_t first = text.find('[');
    // If the first '[' in the text does not open "[Flash]", no row is read and no message is
    // given.
    if (first == std::string_view::npos || text.substr(first, 7) != "[Flash]") return message;

    // The accepted headers: "[Flash]" first, then "[ZP6650]"; any other '[' after
    // them ends the scan with the message (and ends no section).
    std::size_t serialHeader = std::string_view::npos;
    // The search looks at characters, not lines, so a '[' inside a row or a //// line counts as a
    // header as well.
    const std::size_t second = text.find('[', first + 1);
    if (second != std::string_view::npos) {
        if (text.substr(second, 8) == "[ZP6650]") {
            serialHeader = second;
            const std::size_t third = text.find('[', second + 1);
            if (third != std::string_view::npos)
                message = std::string(text.substr(third)) + " isn't key word";
        } else {
            // serialHeader stays unset here, so the lines to the end of the text are read as
            // parallel rows and no serial row is read. The message carries the whole rest of the
            // text from the bracket on.
            message = std::string(text.substr(second)) + " isn't key word";
        }
    }

    const std::vector<Line> lines = splitLines(text);
    // Returns true when the row must be skipped, after noting the reason. The line index counts
    // from 0, the text shown from 1.
    auto refused = [&](std::size_t line, std::uint32_t size, std::uint32_t sector) {
        const std::string problem = sizeProblem(size, sector);
        if (problem.empty()) return false;
        refusedRows.push_back("Flashinf.ini line " + std::to_string(line + 1) + ": " + problem +
                              "; the row is left out");
        return true;
    };
    const std::size_t flashLine = lineOf(lines, first);
    const std::size_t serialLine =
        serialHeader == std::string_view::npos ? lines.size() : lineOf(lines, serialHeader);

    for (std::size_t i = flashLine + 1; i < serialLine && i < lines.size(); ++i) {
        const std::string_view line = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
        // Four slashes anywhere in the line drop all of it, not just the part behind them.
        if (line.find("////") != std::string_view::npos) continue;
        const auto f = splitFields(line);
        // Short lines are skipped without a note, and fields past the fifth are ignored. Since
        // commas in a row count as one, an omitted value moves the later ones forward:
        // "C2,,20000,1000,X" has four fields and is dropped.
        if (f.size() < 5) continue;
        _strucManuInfo r;
        r.manufacturerId = byteField(f[0]);
        r.deviceId = byteField(f[1]);
        r.size = HexTextValue(f[2]);
        r.sectorSize = HexTextValue(f[3]);
        setName(r.name, f[4]);
        // This comes before the test for known ids, so a refused row does not claim its ids: a
        // later good row, or the built-in one, can still supply the chip.
        if (refused(i, r.size, r.sectorSize)) continue;
        // The first row with a pair of ids wins, whatever the name or size of the later one. Were
        // the built-in rows already in the table, a file row for the same chip would be dropped
        // here instead of overriding them.
        const bool known = std::any_of(parallel.begin(), parallel.end(), [&](const _strucManuInfo& p) {
            return p.manufacturerId == r.manufacturerId && p.deviceId == r.deviceId;
        });
        if (!known) parallel.push_back(r);
    }
    if (serialHeader == std::string_view::npos) return message;
    for (std::size_t i = serialLine + 1; i < lines.size(); ++i) {
        const std::string_view line = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
        if (line.find("////") != std::string_view::npos) continue;
        const auto f = splitFields(line);
        // Sixteen fields are three ids, the byte-program flag, size, sector size, nine command
        // bytes and the name.
        if (f.size() < 16) continue;
        SerialSeed s{byteField(f[0]),
                     byteField(f[1]),
                     byteField(f[2]),
                     byteField(f[3]),
                     HexTextValue(f[4]),
                     HexTextValue(f[5]),
                     {},
                     ""};
        for (int k = 0; k < 9; ++k) s.ops[k] = byteField(f[static_cast<std::size_t>(6 + k)]);
        _strucManuInfoSerial r = serialRow(s);
        // The name is set apart from the seed because the field is a view into the text, with no
        // terminating zero, while the seed's name is a C string.
        setName(r.name, f[15]);
        if (refused(i, r.size, r.sectorSize)) continue;
        // All three ids must agree, so two chips that differ only in capacity are both kept.
        const bool known = std::any_of(serial.begin(), serial.end(), [&](const _strucManuInfoSerial& p) {
            return p.manufacturerId == r.manufacturerId && p.memoryType == r.memoryType &&
                   p.capacityId == r.capacityId;
        });
        if (!known) serial.push_back(r);
    }
    return message;
}

// The last row is left out of the search and returned when nothing matches, so the result is a
// valid index unless the table is empty. With the built-in rows alone, BF/37 gives 24 and ids not
// in the table give 91. For an empty table the result is 0, which isCatchAllParallel also reports
// as the unknown chip.
std::size_t ChipDatabase::lookupParallel(std::uint8_t manufacturer, std::uint8_t device) const {
    if (parallel.empty()) return 0;
    for (std::size_t i = 0; i + 1 < parallel.size(); ++i)
        if (parallel[i].manufacturerId == manufacturer && parallel[i].deviceId == device) return i;
    return parallel.size() - 1;
}

// Works as lookupParallel does, with three bytes in the order manufacturer, memory type, capacity.
// With the built-in rows alone, EF 20 15 gives 2 and FF FF FF gives 6, the last row.
std::size_t ChipDatabase::lookupSerial(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) const {
    if (serial.empty()) return 0;
    for (std::size_t i = 0; i + 1 < serial.size(); ++i)
        if (serial[i].manufacturerId == b1 && serial[i].memoryType == b2 && serial[i].capacityId == b3)
            return i;
    return serial.size() - 1;
}

namespace {
// Far more than any table of chips takes.
constexpr std::uintmax_t kFlashinfLimit = 1024 * 1024;
}  // namespace

ChipDatabase LoadChipDatabase(const std::string& path) {
    ChipDatabase db;
    // The constructor has already put in the built-in rows; they must go so that the file's rows
    // can stand in front.
    db.clear();
    // Only a regular file of a sane size is read: a folder, a FIFO or a device would
    // fail, block or never end.
    std::error_code ec;
    // status follows symbolic links, so a link to a regular file is accepted. A missing file, or a
    // path whose status cannot be had, skips the whole block without a message.
    const auto status = std::filesystem::status(path, ec);
    if (!ec && std::filesystem::exists(status)) {
        std::string problem;
        if (!std::filesystem::is_regular_file(status))
            problem = "is not a regular file";
        else if (std::filesystem::file_size(path, ec) > kFlashinfLimit || ec)
            problem = "is larger than " + std::to_string(kFlashinfLimit / 1024) + " KiB";
        std::string text;
        if (problem.empty()) {
            try {
                // Binary mode leaves the line ends as they are, which splitLines expects. The
                // iterators read the stream buffer directly, so an exception from a failed read
                // reaches the catch below instead of just setting the stream's state.
                std::ifstream in(path, std::ios::binary);
                // A file that does not open leaves the text empty; parseFlashinf then finds no
                // header and only the built-in rows are used, without a message.
                if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            } catch (const std::exception&) {
                problem = "cannot be read";
            }
        }
        if (!problem.empty()) {
            db.clear();
            dialogs().message(path + " " + problem + "; the built-in flash chip tables are used.", "Zeptool",
                              mb::Ok);
        } else if (const auto message = db.parseFlashinf(text)) {
            // Only a notice: the rows parsed so far stay in the database.
            dialogs().message(*message, "Zeptool", mb::Ok);
        }
        // The refused rows are gathered into one dialog, a line for each, so that a file with many
        // of them does not open a dialog for each row.
        if (!db.refusedRows.empty()) {
            std::string text;
            for (const std::string& line : db.refusedRows) text += (text.empty() ? "" : "\n") + line;
            dialogs().message(text, "Zeptool", mb::Ok);
        }
    }
    // Reached with or without a usable file, so the result has at least the built-in rows.
    db.appendBuiltIns();
    return db;
}

namespace {
ChipDatabase& programDatabase() {
    // Made on the first call, so code that runs during static initialization can use it too.
    static ChipDatabase db;
    return db;
}
}  // namespace

// The reference stays good across LoadFlashChips, as the object itself is kept. References to
// single rows do not, because the assignment replaces the contents of the tables.
const ChipDatabase& flashChips() { return programDatabase(); }

// Nothing is locked during the assignment, so it has to be finished before another thread reads
// the tables. The file name is joined to the folder without adding a separator.
void LoadFlashChips() { programDatabase() = LoadChipDatabase(ProgramFolder() + "Flashinf.ini"); }

}  // namespace zep::flash
