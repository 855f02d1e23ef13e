/*
 * Converts between chip numbers, typed text and the Family enum; text is reduced to a number
 * first, so both routes accept the same four chips.
 */
#include "family.h"

#include <charconv>

namespace zep::sim {

std::optional<Family> familyFromNumber(long number) {
    switch (number) {
        case 6610:
            return Family::ZP6610;
        case 6620:
            return Family::ZP6620;
        case 6630:
            return Family::ZP6630;
        case 6640:
            return Family::ZP6640;
        default:
            return std::nullopt;
    }
}

std::optional<Family> familyFromText(std::string_view text) {
    if (text.size() > 2 && (text.substr(0, 2) == "ZP" || text.substr(0, 2) == "zp")) text.remove_prefix(2);
    long n = 0;
    // from_chars skips no blanks and may stop early, hence the end check: "zp6630" and "6630"
    // pass, while "6630x", " 6630" and empty text give nullopt.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return familyFromNumber(n);
}

int familyNumber(Family f) {
    switch (f) {
        case Family::ZP6610:
            return 6610;
        case Family::ZP6620:
            return 6620;
        case Family::ZP6630:
            return 6630;
        case Family::ZP6640:
            return 6640;
    }
    return 0;
}

}  // namespace zep::sim
