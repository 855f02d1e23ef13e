/*
 * Turns what was typed in the address and data boxes, with the chosen "Type" item and the chip
 * family, into a plan of one register access; it sends nothing itself. PlanRead and PlanWrite
 * parse the text with ParseAddressText, then choose the space code by family, and answer with a
 * request, a bit or byte operation, or a refusal that may carry a message. RegAccess::perform then
 * runs the plan. No state is kept between calls: what has to be known, such as the shared memory
 * base, comes in with the AccessContext.
 */
#include "regmem/regform.h"

#include <cstdio>

#include "common/zepbase.h"
#include "platform/dialogs.h"
#include "regmem/regrows.h"

namespace zep::regmem {

namespace {

using link::ChipKind;
using Op = AccessPlan::Op;

// A decimal number of at most 9 digits (the parts of the dotted and comma forms).
std::optional<std::uint32_t> decimal(std::string_view text) {
    // Nine digits reach 999999999, which fits 32 bits; a tenth could overflow the sum below.
    if (!IsDecimalText(text) || text.size() > 9) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : text) v = v * 10 + static_cast<std::uint32_t>(c - '0');
    return v;
}

DottedAddress dottedForm(ChipKind chip) { return RegRowOf(chip).dotted; }

AccessPlan request(bool write, int code, std::uint32_t address, std::uint32_t data = 0, bool dotted = false,
                   int selector = 0) {
    AccessPlan p;
    p.op = Op::Request;
    p.write = write;
    p.code = code;
    p.address = address;
    p.data = data;
    p.dotted = dotted;
    p.selector = selector;
    return p;
}

AccessPlan refused(std::optional<MapMessage> message = std::nullopt) {
    AccessPlan p;
    p.message = std::move(message);
    return p;
}

// The data byte of an I2C or EEPROM write rides in the address's low byte.
std::uint32_t lowByteCleared(std::uint32_t a) { return a & 0xFFFFFF00u; }
std::uint32_t lowByteData(std::uint32_t a, std::uint32_t d) { return lowByteCleared(a) | (d & 0xFFu); }

// The ZP6610 dotted address: a byte of the shared memory, once its base is known.
AccessPlan shareMemoryByte(const AccessContext& ctx, int index, const AddressText& a, bool write,
                           std::uint32_t data) {
    if (index != 1) return refused();
    // Without a base the refusal gives the first reason that holds: the context's own message
    // about the map, then a map without the symbol, and last the hint to select the item.
    if (!ctx.shareMemoryBaseKnown) {
        if (ctx.mapMissing) return refused(ctx.mapMissing);
        if (ctx.shareMemorySymbolMissing)
            return refused(
                MapMessage{"The map has no \"_pbShareMem\": the start of the shared memory is not "
                           "known, so its dotted addresses cannot be reached.",
                           "Error", mb::Ok | mb::IconError});
        return refused(MapMessage{"Please select 'RISC DRAM'", "", mb::Ok});
    }
    if (!a.complete) return refused();
    const std::uint32_t address = ctx.shareMemoryBase + a.value;
    if (address == 0) return refused();
    AccessPlan p;
    p.op = write ? Op::ByteWrite : Op::ByteRead;
    p.write = write;
    p.code = 1;
    p.address = address;
    p.newValue = static_cast<std::uint8_t>(data);
    return p;
}

// A bit number beyond the byte would change (or show) another bit than the one typed.
// Only a bit operation asks: the other spaces take the byte address and leave the bit.
std::optional<AccessPlan> badBit(const AddressText& a) {
    // No value means there is nothing to refuse. ParseAddressText reads the bit as hex and gives
    // -1 above FF, so "20.8", "20.10" (bit 16) and "20.1FF" are all refused here.
    if (!a.hasBit || (a.bitNumber >= 0 && a.bitNumber <= 7)) return std::nullopt;
    return refused(MapMessage{"The bit number after \".\" must be 0 to 7.", "Error", mb::Ok | mb::IconError});
}

AccessPlan bitPlan(const AddressText& a, bool write, std::uint32_t data) {
    AccessPlan p;
    p.op = write ? Op::BitWrite : Op::BitRead;
    p.write = write;
    p.code = 1;
    p.address = a.value;
    p.bitNumber = a.bitNumber;
    p.newValue = static_cast<std::uint8_t>(data);
    return p;
}

std::string hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
    return text;
}

}  // namespace

bool IsCommaForm(std::string_view text) {
    return text.find(',') != std::string_view::npos && text.find('.') == std::string_view::npos;
}

// Decides the form by the separators, looking for a dot before a comma; what a dot means depends
// on the family. Where complete is false, value is no address to use, and the planners have to
// check it.
AddressText ParseAddressText(ChipKind chip, std::string_view text) {
    AddressText a;
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos && text.find(',') != std::string_view::npos) {
        a.form = AddressText::Form::Comma;
        std::uint32_t value = 0;
        std::size_t start = 0;
        // The fourth part runs to the end of the text, so a fifth number ends up in it and spoils
        // it. "1,2,3,4" gives 01020304; "1,2,3" stops at the missing third comma.
        for (int i = 0; i < 4; ++i) {
            const std::size_t comma = i < 3 ? text.find(',', start) : text.size();
            if (comma == std::string_view::npos) {
                a.complete = false;
                break;
            }
            const auto n = decimal(text.substr(start, comma - start));
            // Each number is one byte of the address.
            if (!n || *n > 255) {
                a.complete = false;
                break;
            }
            value = (value << 8) | *n;
            start = comma + 1;
        }
        a.value = a.complete ? value : 0;
        return a;
    }
    if (dot == std::string_view::npos) {
        a.value = ParseHexText(text);
        return a;
    }
    const std::string_view before = text.substr(0, dot), after = text.substr(dot + 1);
    const DottedAddress dotted = dottedForm(chip);
    if (dotted == DottedAddress::ByteBit) {
        a.value = ParseHexText(before);
        if (after.empty()) return a;  // no bit: the byte address as a plain address
        a.form = AddressText::Form::Dotted;
        a.hasBit = true;
        const std::uint32_t bit = ParseHexText(after);
        a.bitNumber = bit > 0xFF ? -1 : static_cast<int>(bit);
        return a;
    }
    a.form = AddressText::Form::Dotted;
    const auto hi = decimal(before), lo = decimal(after);
    if (!hi || !lo) {
        a.complete = false;
        return a;
    }
    if (dotted == DottedAddress::ShareMemoryByte) {
        // Byte lo (counted from 1) of the 32-byte block hi.
        if (*lo == 0) {
            a.complete = false;
            return a;
        }
        // "2.5" gives 2 * 32 + 4 = 68, or 44 hex.
        a.value = (*hi << 5) | (*lo - 1);
    } else {
        a.value = (*hi << 8) | *lo;
    }
    return a;
}

// Turns the digit pairs round by their place in the text, so a short text swaps only what was
// typed: "12345678" gives "78563412", "1234" gives "3412" and "123" gives "312". Characters after
// the eighth are dropped.
std::string SwapDataText(std::string_view text) {
    const std::string_view s = text.substr(0, 8);
    auto group = [&](std::size_t at) { return at < s.size() ? s.substr(at, 2) : std::string_view{}; };
    std::string out;
    for (std::size_t at : {6u, 4u, 2u, 0u}) out += group(at);
    return out;
}

// Says whether the typed digits are turned round before they become the value to write. The ZP6610
// turns them with the box clear, the ZP6630 and ZP6640 with it ticked; on the ZP6620 it depends on
// the item, and items other than 4, 5 and 7 keep the typed order.
bool SwapsData(ChipKind chip, int index, bool littleEndian) {
    switch (chip) {
        case ChipKind::ZP6620:
            if (index == 4 || index == 7) return !littleEndian;
            return index == 5 && littleEndian;
        case ChipKind::ZP6610:
            return !littleEndian;
        case ChipKind::ZP6630:
        case ChipKind::ZP6640:
            return littleEndian;
    }
    return false;
}

std::uint32_t DataTextValue(ChipKind chip, int index, bool littleEndian, std::string_view text) {
    if (SwapsData(chip, index, littleEndian)) return ParseHexText(SwapDataText(text));
    return ParseHexText(text);
}

// The four numbers make up the whole address value and the data is 0. The chip named here has no
// effect, since the comma form is parsed before the family is asked.
AccessPlan PlanCommaWrite(std::string_view addressText) {
    const AddressText a = ParseAddressText(ChipKind::ZP6620, addressText);
    if (a.form != AddressText::Form::Comma || !a.complete) return refused();
    return request(true, 20, a.value, 0);
}

// The tests run from special to plain and their order matters: a register type comes before the
// item's own meaning, and the normal list's renumbering before the engineering items. What no test
// takes becomes a plain request with the item index as its space code.
AccessPlan PlanRead(const AccessContext& ctx, int index, std::string_view addressText, int regType) {
    const AddressText a = ParseAddressText(ctx.chip, addressText);
    // The comma form is a write of its own; a read has nothing to read there.
    if (a.form == AddressText::Form::Comma) return refused();
    switch (ctx.chip) {
        case ChipKind::ZP6610:
            if (a.form == AddressText::Form::Dotted) return shareMemoryByte(ctx, index, a, false, 0);
            // Item 8's low address byte holds the data in a write, so a read sends it as 0.
            if (index == 8) return request(false, 8, lowByteCleared(a.value));
            return request(false, index, a.value);
        case ChipKind::ZP6620:
            if (a.form == AddressText::Form::Dotted) {
                if (index != 6 || !a.complete) return refused();
                return request(false, 6, a.value, 0, true);
            }
            return request(false, index, a.value);
        case ChipKind::ZP6630:
        case ChipKind::ZP6640:
            break;
    }
    const bool dotted = a.hasBit;
    const link::FamilyRow& family = link::Family(ctx.chip);
    const RegRow& row = RegRowOf(ctx.chip);
    // A chosen register type travels as the selector; reads use code 72 where writes use 71. Type
    // 0 leaves the item as it is.
    if (row.offersRegType(index) && regType != 0) return request(false, 72, a.value, 0, false, regType);
    if (!ctx.engineering) {
        // The normal list's "I2C DEVICE" and VDOIN items name the spaces 9 to 12.
        if (index == 2) return request(false, 9, lowByteCleared(a.value));
        if (family.videoInSpaces && index >= 3 && index <= 5) return request(false, index + 7, a.value);
        if (row.normalBitsAsBytes) return request(false, index, a.value);  // a bit reads its byte
    }
    if (index == 1 && a.hasBit) return badBit(a).value_or(bitPlan(a, false, 0));
    if (index == 9) return request(false, 9, lowByteCleared(a.value));
    // Outside the bit operation a typed bit is passed on only as a flag: the request carries the
    // byte address without the bit number.
    return request(false, index, a.value, 0, dotted);
}

// Makes PlanWrite set expectsReply on the ZP6610, without which perform would send the write and
// not expect the board's answer.
bool WriteIsAnswered(ChipKind chip, int code) { return RegRowOf(chip).answersWrite(code); }

// Follows PlanRead's order of tests, so a change to an item's space belongs in both. The data text
// is valued first, with the digit order that SwapsData gives for the item.
AccessPlan PlanWrite(const AccessContext& ctx, int index, std::string_view addressText,
                     std::string_view dataText, int regType, bool littleEndian) {
    const AddressText a = ParseAddressText(ctx.chip, addressText);
    const std::uint32_t data = DataTextValue(ctx.chip, index, littleEndian, dataText);
    if (dottedForm(ctx.chip) == DottedAddress::ShareMemoryByte && a.form == AddressText::Form::Dotted)
        return shareMemoryByte(ctx, index, a, true, data);
    // Goes by the comma alone, whatever the item and family, and the data box's value is not used.
    if (a.form == AddressText::Form::Comma) return PlanCommaWrite(addressText);
    switch (ctx.chip) {
        case ChipKind::ZP6620:
            if (a.form == AddressText::Form::Dotted) {
                if (index != 6 || !a.complete) return refused();
                return request(true, 6, a.value, data, true);
            }
            return request(true, index, a.value, data);
        case ChipKind::ZP6610: {
            if (WriteIsAnswered(ctx.chip, index)) {
                // For item 8 the data goes out both in the address's low byte and as the data:
                // address A000 with data 5 is sent as A005.
                AccessPlan p = request(true, index, index == 8 ? lowByteData(a.value, data) : a.value, data);
                p.expectsReply = true;
                return p;
            }
            return request(true, index, a.value, data);
        }
        case ChipKind::ZP6630:
        case ChipKind::ZP6640:
            break;
    }
    const bool dotted = a.hasBit;
    const link::FamilyRow& family = link::Family(ctx.chip);
    const RegRow& row = RegRowOf(ctx.chip);
    if (row.offersRegType(index) && regType != 0) return request(true, 71, a.value, data, false, regType);
    if (!ctx.engineering) {
        if (index == 2) return request(true, 9, lowByteData(a.value, data), data);
        if (family.videoInSpaces && index >= 3 && index <= 5) return request(true, index + 7, a.value, data);
        // "8032 XDATA" and "8032 IDATA" write as their reads read: the whole byte.
        if (row.normalBitsAsBytes) return request(true, index, a.value, data);
    }
    if (index == 1 && a.hasBit) return badBit(a).value_or(bitPlan(a, true, data));
    if (index == 9 && ctx.engineering) return request(true, 9, lowByteData(a.value, data), data);
    return request(true, index, a.value, data, dotted);
}

// Gives the address text after one step up or down, or no value for an empty text. A dotted text
// steps through the bytes of 32-byte blocks; other text is a hex address stepped by 1 or 4,
// depending on the item.
std::optional<std::string> StepAddressText(ChipKind chip, int index, std::string_view text, bool up) {
    if (text.empty()) return std::nullopt;
    const std::size_t dot = text.find('.');
    if (dot != std::string_view::npos) {
        // A decimal number with two decimals, in exact hundredths; the hundredths run
        // from .01 to .32 (the bytes of a 32-byte block).
        std::int64_t whole = 0;
        for (char c : text.substr(0, dot)) {
            if (c < '0' || c > '9') break;
            whole = std::min<std::int64_t>(whole * 10 + (c - '0'), 100000000);
        }
        const std::string_view frac = text.substr(dot + 1);
        int hundredths = 0;
        for (std::size_t i = 0; i < 2; ++i) {
            // A missing or non-digit place counts as 0, so "5.1" is read as 5.10; a third decimal
            // is ignored.
            const int d = i < frac.size() && frac[i] >= '0' && frac[i] <= '9' ? frac[i] - '0' : 0;
            hundredths = hundredths * 10 + d;
        }
        std::int64_t x = whole * 100 + hundredths;
        // At a block's edge the step jumps to the neighbour: 2.32 up gives 3 * 100 + 1 = 301, or
        // 3.01, and 3.01 down gives 301 - 100 + 31 = 232, or 2.32.
        if (up)
            x = hundredths + 1 > 32 ? (whole + 1) * 100 + 1 : x + 1;
        else
            x = hundredths > 1 ? x - 1 : x - 100 + 31;
        // Stepping down from 0.01 gives 1 - 100 + 31 = -68, which is held at 0 and reads "0.00".
        if (x < 0) x = 0;
        char out[32];
        std::snprintf(out, sizeof out, "%lld.%02lld", static_cast<long long>(x / 100),
                      static_cast<long long>(x % 100));
        return std::string(out);
    }
    std::uint32_t step = 1;
    switch (chip) {
        case ChipKind::ZP6610:
            if (index == 0 || index == 1) step = 4;
            break;
        case ChipKind::ZP6620:
            if (index == 4 || index == 5 || index == 7) step = 4;
            break;
        case ChipKind::ZP6630:
        case ChipKind::ZP6640:
            if (index == 8) step = 4;
            break;
    }
    const std::uint32_t v = ParseHexText(text);
    // Unsigned arithmetic wraps at both ends: 00000000 down by 1 is FFFFFFFF.
    return hex(up ? v + step : v - step, 8);
}

// Describes what a change of the "Type" item means for the other controls; it touches none itself,
// so the caller has to apply the result.
TypeChange RgTypeChange(ChipKind chip, int index, bool largeFonts) {
    TypeChange c;
    switch (chip) {
        case ChipKind::ZP6610:
            c.readEnabled = index != 2;
            if (index >= 3 && index <= 7) {
                // Back to item 0, whose own change enables "Read" again.
                c.selectIndex = 0;
                c.readEnabled = true;
            }
            if (index == 8 || index == 9) c.addressText = "0";
            if (index >= 0 && index <= 9) c.mainWidth = 630;
            break;
        case ChipKind::ZP6620:
            c.mainWidth = largeFonts ? 760 : 630;
            c.writeEnabled = index != 11 && index != 12;
            break;
        case ChipKind::ZP6630:
        case ChipKind::ZP6640:
            // Asked for on each item change, so that a register type picked for one item is not
            // carried into the plans of the next.
            c.regTypeReset = true;
            c.regTypeVisible = RegRowOf(chip).offersRegType(index);
            c.mainWidth = largeFonts ? 850 : 700;
            break;
    }
    return c;
}

// The ZP6620 gives no value, which a caller has to check before using the index.
std::optional<int> AutoTestTypeIndex(ChipKind chip) {
    switch (chip) {
        case ChipKind::ZP6610:
            return 1;
        case ChipKind::ZP6630:
        case ChipKind::ZP6640:
            return 0;
        case ChipKind::ZP6620:
            break;
    }
    return std::nullopt;
}

}  // namespace zep::regmem
