// Map file analysis: the firmware's linker map read into a symbol table.
//
// Two formats, told apart by a keyword: the RISC tool chain's map (ZP6610, a
// "Global Symbols" section) and the 8032 linker's listing (.M51, "SYMBOL TABLE OF
// MODULE" sections). The loader only reads; a result is a value holding the table
// or the message the caller shows (once, where the user looks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zep::regmem {

// The memory space of a symbol: its index in the "Type" list (0 "8032 XDATA",
// 1 "8032 IDATA", which is also the RISC DRAM item of ZP6610), or none.
constexpr std::uint8_t kNoSpace = 255;

// One symbol of the firmware map.
struct STRUCTREG {
    std::uint32_t address = 0;  // byte address (for a bit: the address of its byte)
    std::uint8_t space = kNoSpace;
    std::uint8_t isBit = 0;
    std::uint8_t bitNumber = 0;  // 0..7 when isBit
    bool operator==(const STRUCTREG&) const = default;
};

// The symbol table: names and records in the same order. A name is compared
// exactly; a RISC map may hold the same name twice, and a look-up by name then
// gives the first one, as a search from the top would.
class SymbolTable {
public:
    std::size_t size() const { return names_.size(); }
    bool empty() const { return names_.empty(); }
    const std::string& name(std::size_t i) const { return names_[i]; }
    const STRUCTREG& reg(std::size_t i) const { return regs_[i]; }
    const std::vector<std::string>& names() const { return names_; }
    const std::vector<STRUCTREG>& regs() const { return regs_; }

    // The first symbol of exactly that name, or -1.
    [[nodiscard]] int find(std::string_view name) const;
    [[nodiscard]] bool contains(std::string_view name) const { return find(name) >= 0; }
    void add(std::string_view name, const STRUCTREG& reg);
    void reserve(std::size_t n);
    void clear();

private:
    // The look-up: open addressing over the first symbol of each name, a slot holding
    // the symbol's position + 1 (0: empty) and the low half of its name's hash. One
    // flat array, so a large map costs no allocation per name beyond the name itself.
    struct Slot {
        std::uint32_t index = 0;
        std::uint32_t hash = 0;
    };
    void growSlots(std::size_t atLeast);
    std::vector<std::string> names_;
    std::vector<STRUCTREG> regs_;
    std::vector<Slot> slots_;
    std::size_t used_ = 0;  // slots taken
};

enum class MapFormat { None, Risc, M51 };

// A message for the message box, with zep::mb flags; an empty caption is the
// plain box.
struct MapMessage {
    std::string text;
    std::string caption;
    unsigned flags = 0;
    bool operator==(const MapMessage&) const = default;
};

struct MapLoadResult {
    enum class Outcome {
        Loaded,      // parsed to its end (the table may still be empty)
        ReadFailed,  // "Error : Failed to allocate memory !"; the steps after a load do not run
        NoKeywords,  // "error:can't read out the keywords"; nothing parsed
        BadValue,    // a RISC value that is not a number; the symbols before it stay
    };
    Outcome outcome = Outcome::Loaded;
    MapFormat format = MapFormat::None;
    SymbolTable table;
    std::optional<MapMessage> message;
    // Lines longer than the 254 characters a line holds, and those of them left out
    // because the cut split a name or value the line's symbol needs.
    std::size_t longLines = 0;
    std::size_t longLinesSkipped = 0;
};

// The longest line text the loader keeps; the rest of a longer line is cut off.
constexpr std::size_t kMaxMapLine = 254;

// The note after a load that left out long lines: how many symbol lines and why;
// nullopt when none was left out.
[[nodiscard]] std::optional<MapMessage> LongLinesMessage(const MapLoadResult& result);

// Reads the file and parses it.
[[nodiscard]] MapLoadResult LoadMapFile(const std::string& path);
// Parses a map held in memory; the text ends at its first zero byte, as a file
// read into memory with its terminating zero does.
[[nodiscard]] MapLoadResult ParseMapText(std::string_view text);

// The two parsers, each from its keyword on (text starts at the keyword).
void ParseRiscMap(std::string_view text, MapLoadResult& result);
void ParseM51(std::string_view text, MapLoadResult& result);

// The rules the parsers share, offered for their tests.
// "?" is any one character, "*" any run (also none); the whole token must match.
[[nodiscard]] bool MatchPattern(std::string_view pattern, std::string_view token);
// The platform's text-to-integer conversion: an optional sign, then decimal, or
// hexadecimal after "0x", "0X" or "$"; nullopt for anything else or a value out
// of 32-bit range (decimal -2147483648..2147483647, hexadecimal up to FFFFFFFF).
[[nodiscard]] std::optional<std::uint32_t> TextToInteger(std::string_view text);

}  // namespace zep::regmem
