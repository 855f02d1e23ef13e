// The four chip families the virtual board can play, and the line framing each one uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zep::sim {

enum class Family { ZP6610, ZP6620, ZP6630, ZP6640 };

// ZP6610 speaks in 4-byte words (command groups, 4-byte reply headers); the 8032
// families carry every command byte as its own register pair.
inline bool wordFraming(Family f) { return f == Family::ZP6610; }

// 6610, 6620, 6630 or 6640 (the number printed on the chip) to the family.
std::optional<Family> familyFromNumber(long number);
std::optional<Family> familyFromText(std::string_view text);
int familyNumber(Family f);

}  // namespace zep::sim
