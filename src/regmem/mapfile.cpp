#include "regmem/mapfile.h"

#include <algorithm>
#include <array>

#include "common/zepbase.h"
#include "platform/dialogs.h"

namespace zep::regmem {

// ---- Symbol table ---------------------------------------------------------------

int SymbolTable::find(std::string_view name) const {
    if (slots_.empty()) return -1;
    const std::size_t h = std::hash<std::string_view>{}(name);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.index == 0) return -1;
        if (slot.hash == static_cast<std::uint32_t>(h) && names_[slot.index - 1] == name)
            return static_cast<int>(slot.index - 1);
    }
}

void SymbolTable::growSlots(std::size_t atLeast) {
    std::size_t size = 16;
    while (size < atLeast) size *= 2;
    if (size <= slots_.size()) return;
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    const std::size_t mask = size - 1;
    for (const Slot& slot : old) {
        if (slot.index == 0) continue;
        // The full hash is not kept: the name gives it again.
        std::size_t i = std::hash<std::string_view>{}(names_[slot.index - 1]) & mask;
        while (slots_[i].index != 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

void SymbolTable::add(std::string_view name, const STRUCTREG& reg) {
    // The first symbol of a name keeps the look-up; a later one of the same name
    // is in the list but never found by name, as with a search from the top.
    if ((used_ + 1) * 2 > slots_.size()) growSlots((used_ + 1) * 2);
    const std::size_t h = std::hash<std::string_view>{}(name);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    bool known = false;
    for (; slots_[i].index != 0; i = (i + 1) & mask) {
        if (slots_[i].hash == static_cast<std::uint32_t>(h) && names_[slots_[i].index - 1] == name) {
            known = true;
            break;
        }
    }
    names_.emplace_back(name);
    regs_.push_back(reg);
    if (!known) {
        slots_[i] = Slot{static_cast<std::uint32_t>(names_.size()), static_cast<std::uint32_t>(h)};
        ++used_;
    }
}

void SymbolTable::reserve(std::size_t n) {
    names_.reserve(n);
    regs_.reserve(n);
    growSlots(n * 2);
}

void SymbolTable::clear() {
    names_.clear();
    regs_.clear();
    slots_.clear();
    used_ = 0;
}

// ---- Shared rules ----------------------------------------------------------------

bool MatchPattern(std::string_view pattern, std::string_view token) {
    // Iterative wildcard match: on a mismatch after a "*", the star takes one more
    // character. Linear for the single-star patterns of the maps.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < token.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == token[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::optional<std::uint32_t> TextToInteger(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    bool hex = false;
    if (text.substr(i).starts_with("0x") || text.substr(i).starts_with("0X")) {
        hex = true;
        i += 2;
    } else if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    }
    if (i == text.size()) return std::nullopt;
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
        if (value > limit) return std::nullopt;
    }
    const std::uint32_t v = static_cast<std::uint32_t>(value);
    return negative ? static_cast<std::uint32_t>(0u - v) : v;
}

namespace {

// Whether line holds part. Most parts begin with a space, the commonest
// character of a map line: the search goes for the rest and looks back.
bool has(std::string_view line, std::string_view part) {
    const std::string_view rest = part.substr(1);
    for (std::size_t at = line.find(rest, 1); at != std::string_view::npos; at = line.find(rest, at + 1))
        if (line[at - 1] == part[0]) return true;
    return false;
}

// One line of the map as the parsers see it: at most 254 characters, and whether a
// token that reaches the cut was split by it (the line went on without a space).
class MapLine {
public:
    explicit MapLine(std::string_view full)
        : text_(full.substr(0, std::min(full.size(), kMaxMapLine))),
          cut_(full.size() > kMaxMapLine),
          splitAtCut_(cut_ && full[kMaxMapLine] != ' ') {}

    std::string_view text() const { return text_; }
    bool cut() const { return cut_; }

    // The first n tokens: a token begins at a character other than space and tab
    // and ends just before the next space or at the end of the line.
    template <std::size_t N>
    std::size_t tokens(std::array<std::string_view, N>& out, bool& split) const {
        std::size_t count = 0, i = 0;
        split = false;
        while (count < N) {
            while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t')) ++i;
            if (i == text_.size()) break;
            const std::size_t end = std::min(text_.find(' ', i), text_.size());
            out[count++] = text_.substr(i, end - i);
            if (end == text_.size() && splitAtCut_) split = true;
            i = end;
        }
        return count;
    }

private:
    std::string_view text_;
    bool cut_;
    bool splitAtCut_;
};

// Calls f with every line that a line feed ends, from the start of text; the text
// after the last line feed is not a line. A carriage return before the line feed
// belongs to the line end. f returns false to stop.
template <class F>
void forEachLine(std::string_view text, F&& f) {
    std::size_t pos = 0;
    for (;;) {
        const std::size_t lf = text.find('\n', pos);
        if (lf == std::string_view::npos) return;
        std::string_view line = text.substr(pos, lf - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = lf + 1;
        if (!f(MapLine(line))) return;
    }
}

bool isCode(std::string_view v) { return MatchPattern("C?:????H", v) || MatchPattern("C:????H", v); }
bool isBitValue(std::string_view v) { return MatchPattern("B?:????H.?", v) || MatchPattern("B:????H.?", v); }

// The byte address of an 8032 value: the four digits after the class and colon.
std::uint32_t m51Address(std::string_view v) {
    std::string_view digits;
    if (MatchPattern("?:????H.?", v) || MatchPattern("?:????H", v)) {
        digits = v.substr(2, 4);
    } else if (MatchPattern("??:????H", v) || MatchPattern("??:????H.?", v)) {
        // A bit with a two-character class (B0:0020H.3) has its digits in the same
        // place as the byte form; reading its first four characters would give
        // all ones instead of the byte's address.
        digits = v.substr(3, 4);
    } else {
        digits = v.substr(0, std::min<std::size_t>(4, v.size()));
    }
    return ParseHexText(digits);
}

// The record of a bit value; nullopt when its position is not 0..7.
std::optional<STRUCTREG> bitSymbol(std::string_view v) {
    const char last = v.back();
    if (last < '0' || last > '7') return std::nullopt;
    return STRUCTREG{m51Address(v), 1, 1, static_cast<std::uint8_t>(last - '0')};
}

std::optional<STRUCTREG> publicSymbol(std::string_view v) {
    if (isBitValue(v)) return bitSymbol(v);
    STRUCTREG r{m51Address(v), kNoSpace, 0, 0};
    if (MatchPattern("X?:????H", v) || MatchPattern("X:????H", v)) {
        r.space = 0;
    } else if (MatchPattern("I?:????H", v) || MatchPattern("I:????H", v) || MatchPattern("D?:????H", v) ||
               MatchPattern("D:????H", v)) {
        r.space = 1;
    }
    return r;
}

}  // namespace

void ParseM51(std::string_view text, MapLoadResult& result) {
    forEachLine(text, [&](const MapLine& line) {
        if (line.cut()) ++result.longLines;
        const std::string_view t = line.text();
        const bool isPublic = has(t, " PUBLIC ") || has(t, " SEGMENT ");
        if (!isPublic && !has(t, " SYMBOL")) return true;
        std::array<std::string_view, 3> tok;
        bool split = false;
        if (line.tokens(tok, split) < 3) return true;  // no name: nothing to select it by
        const std::string_view value = tok[0], name = tok[2];
        if (split) {
            ++result.longLinesSkipped;
            return true;
        }
        if (result.table.contains(name)) return true;
        if (isPublic) {
            if (isCode(value)) return true;
            if (auto r = publicSymbol(value)) result.table.add(name, *r);
        } else if (isBitValue(value)) {
            if (auto r = bitSymbol(value)) result.table.add(name, *r);
        }
        return true;
    });
}

void ParseRiscMap(std::string_view text, MapLoadResult& result) {
    forEachLine(text, [&](const MapLine& line) {
        if (line.cut()) ++result.longLines;
        const std::string_view t = line.text();
        if (has(t, "Memory Map of the image")) return false;
        if (!has(t, " Data ")) return true;
        std::array<std::string_view, 2> tok;
        bool split = false;
        const std::size_t n = line.tokens(tok, split);
        if (!MatchPattern("_*", tok[0])) return true;
        if (split) {
            ++result.longLinesSkipped;
            return true;
        }
        const std::string_view value = n > 1 ? tok[1] : std::string_view();
        const std::optional<std::uint32_t> address = TextToInteger(value);
        if (!address) {
            result.outcome = MapLoadResult::Outcome::BadValue;
            result.message = MapMessage{"'" + std::string(value) + "' is not a valid integer value", "Error",
                                        mb::Ok | mb::IconError};
            return false;
        }
        result.table.add(tok[0], STRUCTREG{*address, 1, 0, 0});
        return true;
    });
}

MapLoadResult ParseMapText(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    MapLoadResult result;
    // At most one symbol a line: room for them all saves the rehashing of a big map.
    result.table.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    if (const std::size_t at = text.find("Global Symbols"); at != std::string_view::npos) {
        result.format = MapFormat::Risc;
        ParseRiscMap(text.substr(at), result);
    } else if (const std::size_t at51 = text.find("SYMBOL TABLE OF MODULE"); at51 != std::string_view::npos) {
        result.format = MapFormat::M51;
        ParseM51(text.substr(at51), result);
    } else {
        result.outcome = MapLoadResult::Outcome::NoKeywords;
        result.message = MapMessage{"error:can't read out the keywords", "Error", mb::Ok | mb::IconError};
    }
    return result;
}

std::optional<MapMessage> LongLinesMessage(const MapLoadResult& result) {
    const std::size_t n = result.longLinesSkipped;
    if (n == 0) return std::nullopt;
    const bool one = n == 1;
    return MapMessage{
        std::to_string(n) + (one ? " symbol line of the map is" : " symbol lines of the map are") +
            " longer than 254 characters, and the cut split " + (one ? "its" : "their") + " name or value: " +
            (one ? "that symbol was" : "those symbols were") + " left out of the variable list.",
        "", mb::Ok | mb::IconWarning};
}

MapLoadResult LoadMapFile(const std::string& path) {
    ByteBuffer buffer;
    if (!ReadWholeFile(path, buffer)) {
        MapLoadResult result;
        result.outcome = MapLoadResult::Outcome::ReadFailed;
        result.message = MapMessage{"Error : Failed to allocate memory !", "", mb::Ok | mb::IconError};
        return result;
    }
    return ParseMapText(std::string_view(buffer.text(), buffer.size()));
}

}  // namespace zep::regmem
