// The Memory Dump window's Load over register writes: the file read into a plan of
// writes (binary or the .hex token text, in each family's rules), then sent one
// write at a time with a 50 ms pause between them. No Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/link.h"

namespace zep::regmem {

enum class LoadFormat { None, Binary, Text };
// By the name's ending, "bin" or "hex" in any letter case; None otherwise.
LoadFormat LoadFormatOf(const std::string& path);

// The .hex reader: up to count whitespace-separated tokens (a longer token is read
// 31 characters at a time); each token's hexadecimal digits, in order, make its
// number. Fewer numbers than count when the text runs out.
std::vector<std::uint32_t> ReadHexTokens(std::string_view text, std::size_t count);

// The .hex reader one character at a time, so that a file is read through a small
// buffer and never held whole: put returns true when the character ends a token.
class HexTokenScanner {
public:
    [[nodiscard]] bool put(char c);
    // Ends the text: true when a token was still open.
    [[nodiscard]] bool finish();
    // The number of the token just ended.
    std::uint32_t value() const { return value_; }

private:
    std::uint32_t sum_ = 0, value_ = 0;
    std::size_t length_ = 0;
};

// Why a load sends nothing: the file holds no bytes (or no numbers, unit "numbers"),
// or else the length asked for is 0.
std::string NothingLoadedText(const std::string& path, bool emptyFile, const char* unit = "bytes");

// The numbers of a .hex file, read as a stream; nothing when it cannot be read.
std::optional<std::size_t> CountHexTokens(const std::string& path);

struct LoadWrite {
    int code = 0;
    std::uint32_t data = 0;
    std::uint32_t address = 0;
};

struct LoadPlan {
    bool ok = false;  // false: nothing is loaded (a message has said why, where there is one);
                      // a plan that is ok has at least one write
    std::vector<LoadWrite> writes;
    // ZP6610: what the grids show afterwards (EEPROM: the first 256 bytes).
    bool showKept = false;
    std::vector<std::uint8_t> kept;
    // The file holds less than the length asks for: the load stops where it ends,
    // and says so once the writes are sent.
    std::string shortage;
};

// The plan for the window's Load (not the ZP6630 fast load): start and count as the
// boxes hold them, the file as chosen. Shows the window's messages.
LoadPlan PlanRegisterLoad(link::ChipKind kind, int typeIndex, const std::string& startText,
                          const std::string& countText, const std::string& path);

// Sends a plan's writes one per step; the host waits 50 ms between steps.
class LoadJob {
public:
    static constexpr std::uint32_t kPauseMs = 50;
    LoadJob(link::Link& link, LoadPlan plan) : link_(link), plan_(std::move(plan)) {}
    // Sends the next write; false once every write is sent.
    bool step();
    bool done() const { return next_ >= plan_.writes.size(); }
    std::size_t sent() const { return next_; }
    std::size_t total() const { return plan_.writes.size(); }
    // The progress bar's position for a bar of 0..max.
    std::uint32_t progress(std::uint32_t max) const;
    const LoadPlan& plan() const { return plan_; }

private:
    link::Link& link_;
    LoadPlan plan_;
    std::size_t next_ = 0;
};

}  // namespace zep::regmem
