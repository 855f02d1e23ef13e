// What the Register Access window makes of its boxes, without the window: the four
// address forms, the data text with its byte swap, the Read and Write request
// tables per family and mode (the first matching row applies), the address step and
// the rules of a memory-space change. Pure functions; RegAccess sends their plans.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/family.h"
#include "regmem/mapfile.h"
#include "regmem/mapvars.h"

namespace zep::regmem {

// The address box read in the form its characters decide.
struct AddressText {
    enum class Form { Plain, Dotted, Comma };
    Form form = Form::Plain;
    // Plain: the hexadecimal value (all ones when invalid). Dotted ZP6620: (a << 8) | b.
    // Dotted ZP6610: ((a << 5) | (b - 1)), the offset in the shared memory (the base
    // is added by the plan). Dotted ZP6630/ZP6640: the byte address. Comma: the value.
    std::uint32_t value = 0;
    bool hasBit = false;  // ZP6630/ZP6640 byte.bit with a bit
    int bitNumber = 0;
    // Dotted parts that are not decimal numbers (ZP6620, ZP6610), a ZP6610 byte number
    // 0, or a comma form without all four numbers.
    bool complete = true;
};
[[nodiscard]] AddressText ParseAddressText(link::ChipKind chip, std::string_view text);
[[nodiscard]] bool IsCommaForm(std::string_view text);

// The byte swap of the data box: the first eight characters in groups 1-2, 3-4,
// 5-6, 7-8, put together as 7-8, 5-6, 3-4, 1-2 (ABCD -> CDAB, ABC -> CAB).
[[nodiscard]] std::string SwapDataText(std::string_view text);
// Whether the family swaps the data text for this list index and box.
[[nodiscard]] bool SwapsData(link::ChipKind chip, int index, bool littleEndian);
// The data value of the data box (all ones for an invalid or empty text).
[[nodiscard]] std::uint32_t DataTextValue(link::ChipKind chip, int index, bool littleEndian,
                                          std::string_view text);

// What one Read or Write makes of the boxes.
struct AccessPlan {
    enum class Op {
        Nothing,    // refused: nothing is sent (message, when set, is shown)
        Request,    // one register request
        BitRead,    // 8032 IDATA byte read, then the bit shown
        BitWrite,   // 8032 IDATA byte read, then written back with the bit changed
        ByteRead,   // ZP6610 shared memory: the word read, its byte shown
        ByteWrite,  // the word read, the byte spliced in and the word written back
    };
    Op op = Op::Nothing;
    bool write = false;
    int code = 0;
    std::uint32_t data = 0;
    std::uint32_t address = 0;  // for the bit and byte operations: the byte address
    bool dotted = false;
    int selector = 0;
    bool expectsReply = false;  // a Request write that sets rkAccess (SPEED TEST, EEPROM)
    int bitNumber = 0;
    std::uint8_t newValue = 0;  // bit write: the new bit value; byte write: the new byte
    std::optional<MapMessage> message;
};

// What the plan needs beyond the boxes.
struct AccessContext {
    link::ChipKind chip = link::ckZP6610;
    bool engineering = false;
    bool shareMemoryBaseKnown = false;
    std::uint32_t shareMemoryBase = 0;
    // The map-loaded check's message when no map is loaded (nullopt: a map is loaded).
    std::optional<MapMessage> mapMissing;
    // The loaded map has no "_pbShareMem": no base was read, so none will come.
    bool shareMemorySymbolMissing = false;
};

// The Read of list index with the address text and the cbRegType index.
[[nodiscard]] AccessPlan PlanRead(const AccessContext& ctx, int index, std::string_view addressText,
                                  int regType);
// The Write; dataText is the data box as typed (byte-swapped here when the family asks).
[[nodiscard]] AccessPlan PlanWrite(const AccessContext& ctx, int index, std::string_view addressText,
                                   std::string_view dataText, int regType, bool littleEndian);
// True for a write request the board answers (the ZP6610 "SPEED TEST" and "EEPROM"
// writes): its answer is awaited like a read's reply, and then dropped.
[[nodiscard]] bool WriteIsAnswered(link::ChipKind chip, int code);
// The comma-form write of the auto refresh tick; Nothing when the text is not a
// complete comma form.
[[nodiscard]] AccessPlan PlanCommaWrite(std::string_view addressText);

// The address step of udAddr; nullopt when the box is empty.
[[nodiscard]] std::optional<std::string> StepAddressText(link::ChipKind chip, int index,
                                                         std::string_view text, bool up);

// What a memory-space change (rgTypeClick, not while "Auto Refresh" is checked) does.
struct TypeChange {
    std::optional<bool> readEnabled;
    std::optional<bool> writeEnabled;
    std::optional<int> selectIndex;          // the selection goes back to this item
    std::optional<std::string> addressText;  // the address box
    std::optional<int> mainWidth;            // while Register Access is the active tool
    bool regTypeReset = false;               // cbRegType to "N"
    std::optional<bool> regTypeVisible;
};
[[nodiscard]] TypeChange RgTypeChange(link::ChipKind chip, int index, bool largeFonts);

// The selection "Auto Test" and "Virtual IR" make (nullopt: unchanged).
[[nodiscard]] std::optional<int> AutoTestTypeIndex(link::ChipKind chip);

}  // namespace zep::regmem
