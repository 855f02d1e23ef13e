// The Note window's traffic lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zep::logwin {

// The main window's note line buffer: 7000 characters with the terminating zero,
// so a line carries at most (7000 - 1 - 5) / 3 = 2331 bytes.
constexpr std::size_t kNoteLineBuffer = 7000;
constexpr std::size_t kNoteBytesPerLine = (kNoteLineBuffer - 1 - 5) / 3;

// ">>>> " for received or "<<   " for sent bytes, then each byte as two
// upper-case hexadecimal digits and a blank. A block longer than one line's worth
// is split over several lines, each with the direction mark; an empty block gives
// the mark alone.
std::vector<std::string> FormatNoteLines(const std::uint8_t* bytes, std::size_t n, bool received);

}  // namespace zep::logwin
