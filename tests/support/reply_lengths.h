// The reply-length rule as a table: for a read of a space, which payload lengths are
// its answer (the space's width where it is a fact and the 8-byte form, every one of
// them listed; every length where the width is a guess) and which are reported as not
// fitting. The payload of a case is its first `length`
// bytes of 11 22 33 44 55 66 77 88; `shown` is the value text a fitting reply
// shows (default byte order), empty when the reply is reported instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "link/family.h"
#include "support/params.h"

namespace zep::test {

struct ReplyLengthCase {
    link::ChipKind chip;
    int code;  // the space code, also its index in the engineering-mode "Type" list
    std::size_t length;
    const char* shown;

    std::vector<std::uint8_t> payload() const {
        std::vector<std::uint8_t> p;
        for (std::size_t i = 0; i < length; ++i) p.push_back(static_cast<std::uint8_t>(0x11 * (i + 1)));
        return p;
    }
    bool fits() const { return shown[0] != '\0'; }
};

inline void PrintTo(const ReplyLengthCase& c, std::ostream* os) {
    *os << fieldsText(std::string(link::Family(c.chip).name), c.code, c.length, c.shown);
}

inline const std::vector<ReplyLengthCase>& ReplyLengthCases() {
    using link::ChipKind;
    static const std::vector<ReplyLengthCase> cases = {
        // 1-byte spaces: 8032 XDATA, I2C DEVICE, DRAM (BYTE).
        {ChipKind::ZP6620, 0, 1, "11"},
        {ChipKind::ZP6620, 0, 8, "0000000055667788"},
        {ChipKind::ZP6620, 0, 2, ""},
        {ChipKind::ZP6620, 0, 4, ""},
        {ChipKind::ZP6630, 9, 1, "11"},
        {ChipKind::ZP6630, 9, 8, "0000000055667788"},
        // The I2C width is a guess: a reply of another length is taken (once confirmed).
        {ChipKind::ZP6630, 9, 4, "44332211"},
        {ChipKind::ZP6640, 7, 1, "11"},
        {ChipKind::ZP6640, 7, 8, "0000000055667788"},
        {ChipKind::ZP6640, 7, 3, ""},
        // 2 bytes: ZP6620 SRV TYPE 2.
        {ChipKind::ZP6620, 3, 2, "2211"},
        {ChipKind::ZP6620, 3, 8, "0000000055667788"},
        {ChipKind::ZP6620, 3, 1, ""},
        {ChipKind::ZP6620, 3, 4, ""},
        // 4 bytes: DRAM (DWORD), ADSP Reg, VDOIN1, and every ZP6610 space (8 digits).
        {ChipKind::ZP6620, 7, 4, "44332211"},
        {ChipKind::ZP6620, 7, 8, "0000000055667788"},
        {ChipKind::ZP6620, 7, 2, ""},
        {ChipKind::ZP6630, 2, 4, "44332211"},
        {ChipKind::ZP6630, 2, 8, "0000000055667788"},
        {ChipKind::ZP6630, 2, 1, ""},
        {ChipKind::ZP6640, 10, 4, "44332211"},
        {ChipKind::ZP6640, 10, 8, "0000000055667788"},
        {ChipKind::ZP6640, 10, 5, ""},
        {ChipKind::ZP6610, 1, 4, "44332211"},
        {ChipKind::ZP6610, 1, 8, "55667788"},
        {ChipKind::ZP6610, 1, 1, ""},
        {ChipKind::ZP6610, 1, 12, ""},
        {ChipKind::ZP6610, 0, 4, "44332211"},
        {ChipKind::ZP6610, 0, 8, "55667788"},
        {ChipKind::ZP6610, 0, 2, ""},
    };
    return cases;
}

// "ZP6620Code0Length2"
inline std::string ReplyLengthCaseName(const ReplyLengthCase& c) {
    return std::string(link::Family(c.chip).name) + "Code" + std::to_string(c.code) + "Length" +
           std::to_string(c.length);
}

}  // namespace zep::test
