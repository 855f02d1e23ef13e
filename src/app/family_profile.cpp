/*
 * Keeps one table with a profile for each chip family and answers from it what a family shows, how
 * its controls are placed and how large the main window is. The table is filled once, on first
 * use, and is constant from then on, so the references and pointers the lookups return stay valid.
 * A lookup starts from a selector index or a chip kind, two numberings that differ: index 0 is
 * chip kind 2. The returned profile then works out the mode-dependent parts (engineering or
 * normal) from its own fields.
 */
#include "app/family_profile.h"

#include <algorithm>
#include <array>

namespace zep::app {

namespace {

// The position of an item is its space code, so items may be appended but not reordered: the
// normal list asks for "I2C DEVICE" as code 9, and the dump list is cut off just before it.
std::vector<std::string> zp6630Full() {
    return {"8032 XDATA",      "8032 IDATA",       "ADSP Reg",    "ADSP DRAM (DEC)", "ADSP DRAM (ENC)",
            "ADSP DRAM (TXC)", "ADSP DRAM (COMM)", "DRAM (BYTE)", "DRAM (DWORD)",    "I2C DEVICE"};
}

// Appending leaves codes 0 to 9 as they are for ZP6630 and gives VDOIN1 to VDOIN3 the codes 10 to
// 12.
std::vector<std::string> zp6640Full() {
    std::vector<std::string> list = zp6630Full();
    list.insert(list.end(), {"VDOIN1", "VDOIN2", "VDOIN3"});
    return list;
}

// Here too the position is the code, which is why "SRV TYPE 0" stands at 8, far behind types 1 and
// 2 at 2 and 3.
std::vector<std::string> zp6620Full() {
    return {"8032 XDATA", "8032 IDATA",  "SRV TYPE 1",   "SRV TYPE 2", "RISC Reg",
            "RISC DRAM",  "DRAM (BYTE)", "DRAM (DWORD)", "SRV TYPE 0", "SERIAL CMD",
            "PPSEL HI",   "PPSEL LO",    "PPSEL (WORD)"};
}

// A count beyond the end gives the whole list instead of reading past it.
std::vector<std::string> firstItems(const std::vector<std::string>& list, std::size_t n) {
    return {list.begin(), list.begin() + static_cast<std::ptrdiff_t>(std::min(n, list.size()))};
}

// The place in the array must equal selectorIndex, because FamilyProfileForSelector and
// ChipKindForSelector index the array directly.
std::array<FamilyProfile, kFamilyCount> makeProfiles() {
    std::array<FamilyProfile, kFamilyCount> p;

    FamilyProfile& zp6610 = p[0];
    zp6610.selectorIndex = 0;
    zp6610.selectorText = "ZP6610";
    zp6610.chipKind = link::ckZP6610;
    zp6610.linkFamily = &link::Family(link::ckZP6610);
    zp6610.caption = "ZepTool - 6610";
    // The full list keeps two blanks where the normal list has one.
    zp6610.fullRegTypes = {"RISC  REG", "RISC  DRAM", "SPEED TEST",  "UPGRADE", "START DSP",
                           "STOP  DSP", "PARSE",      "RESET PARSE", "EEPROM",  "TUNER"};
    zp6610.normalRegTypes = {{"RISC REG", 0}, {"RISC DRAM", 1}};
    // Not a cut of the full list, unlike the other families: "DRAM" is position 2 and "EEPROM" 3
    // here, while "EEPROM" is 8 in fullRegTypes.
    zp6610.dumpTypes = {"RISC  REG", "RISC  DRAM", "DRAM", "EEPROM"};
    zp6610.rgTypeColumns = 3;
    zp6610.rgTypeWidthNormal = 320;
    zp6610.rgTypeWidthLarge = 320;
    zp6610.rgDumpTypeColumns = 1;
    zp6610.rgDumpTypeWidth = 250;
    zp6610.scriptButtons = ScriptButtonPlace::AtIrLeft;

    FamilyProfile& zp6620 = p[1];
    zp6620.selectorIndex = 1;
    zp6620.selectorText = "ZP6620";
    zp6620.chipKind = link::ckZP6620;
    zp6620.linkFamily = &link::Family(link::ckZP6620);
    zp6620.caption = "ZepTool - 6620";
    zp6620.fullRegTypes = zp6620Full();
    zp6620.normalRegTypes = {{"8032 XDATA", 0}, {"8032 IDATA", 1}};
    // The first eight end with "DRAM (DWORD)"; "SRV TYPE 0", the serial command and the PPSEL
    // items stay out of the dump.
    zp6620.dumpTypes = firstItems(zp6620.fullRegTypes, 8);
    zp6620.rgTypeColumns = 4;
    zp6620.rgTypeWidthNormal = 410;
    zp6620.rgTypeWidthLarge = 490;
    zp6620.rgDumpTypeColumns = 2;
    zp6620.rgDumpTypeWidth = 250;
    zp6620.scriptButtons = ScriptButtonPlace::Unchanged;

    FamilyProfile& zp6630 = p[2];
    zp6630.selectorIndex = 2;
    zp6630.selectorText = "ZP6630";
    zp6630.chipKind = link::ckZP6630;
    zp6630.linkFamily = &link::Family(link::ckZP6630);
    zp6630.caption = "ZepTool - 6630";
    zp6630.fullRegTypes = zp6630Full();
    // The third item shows that position and code part ways in normal mode: position 2 requests
    // code 9.
    zp6630.normalRegTypes = {{"8032 XDATA", 0}, {"8032 IDATA", 1}, {"I2C DEVICE", 9}};
    zp6630.dumpTypes = firstItems(zp6630Full(), 9);
    zp6630.rgTypeColumns = 3;
    zp6630.rgTypeWidthNormal = 390;
    zp6630.rgTypeWidthLarge = 450;
    zp6630.rgDumpTypeColumns = 3;
    zp6630.rgDumpTypeWidth = 390;
    zp6630.scriptButtons = ScriptButtonPlace::IrLeftPlus70;

    FamilyProfile& zp6640 = p[3];
    // Copies the finished ZP6630 entry, so that one must be filled first. What is not set again
    // below stays shared: the nine dump types, the group geometry and the script button place.
    zp6640 = zp6630;
    zp6640.selectorIndex = 3;
    zp6640.selectorText = "ZP6640";
    zp6640.chipKind = link::ckZP6640;
    zp6640.linkFamily = &link::Family(link::ckZP6640);
    zp6640.caption = "ZepTool - 6640";
    zp6640.fullRegTypes = zp6640Full();
    zp6640.normalRegTypes = {{"8032 XDATA", 0}, {"8032 IDATA", 1}, {"I2C DEVICE", 9},
                             {"VDOIN1", 10},    {"VDOIN2", 11},    {"VDOIN3", 12}};
    return p;
}

const std::array<FamilyProfile, kFamilyCount>& profiles() {
    static const std::array<FamilyProfile, kFamilyCount> table = makeProfiles();
    return table;
}

// Width x height by [largeFonts][tool]; only Register Access depends on the family
// (the 8032 families with the ADSP spaces need a wider window).
constexpr WindowSize kNormalSizes[kToolCount] = {{600, 430}, {710, 550}, {630, 470}, {630, 500}, {586, 460}};
constexpr WindowSize kLargeSizes[kToolCount] = {{740, 530}, {885, 550}, {760, 470}, {780, 500}, {786, 590}};
// Replaces only the width of the toolReg entry, 630 to 700 here and 760 to 850 with large fonts;
// the height stays 470.
constexpr WindowSize kWideRegNormal = {700, 470};
constexpr WindowSize kWideRegLarge = {850, 470};

}  // namespace

// Starts from the defaults, which are all false, so a case names only what its family turns on.
FamilyVisibility FamilyProfile::visibility(bool engineering) const {
    FamilyVisibility v;
    v.cbRegTypeShown = false;
    v.btnCompareShown = engineering;
    switch (chipKind) {
        case link::ChipKind::ZP6610:
            v.btnScriptShown = engineering;
            v.btnIRShown = engineering;
            v.cbFastDumpShown = engineering;
            // In normal mode the box is hidden, so it is cleared as well; in engineering mode the
            // user's tick is left alone.
            v.cbFastDumpUntick = !engineering;
            v.usbcfgEnabled = true;
            break;
        case link::ChipKind::ZP6630:
        case link::ChipKind::ZP6640:
            v.btnRfLoadShown = engineering;
            v.btnScriptShown = engineering;
            v.cbFastDumpShown = engineering;
            v.cbVGAEnabled = true;
            v.delayLenEdit = true;
            break;
        case link::ChipKind::ZP6620:
            v.cbFastDumpUntick = true;
            break;
    }
    return v;
}

std::vector<std::string> FamilyProfile::regTypeTexts(bool engineering) const {
    if (engineering) return fullRegTypes;
    std::vector<std::string> texts;
    for (const TypeItem& item : normalRegTypes) texts.push_back(item.text);
    return texts;
}

// In engineering mode the position is the code; in normal mode it is looked up. For ZP6640,
// position 4 gives 4 in engineering mode but 11 ("VDOIN2") in normal mode.
int FamilyProfile::regTypeSpaceCode(bool engineering, int position) const {
    if (position < 0) return -1;
    const auto pos = static_cast<std::size_t>(position);
    if (engineering) return pos < fullRegTypes.size() ? position : -1;
    return pos < normalRegTypes.size() ? normalRegTypes[pos].spaceCode : -1;
}

int FamilyProfile::scriptButtonLeft(int irLeft, int currentLeft) const {
    switch (scriptButtons) {
        case ScriptButtonPlace::AtIrLeft:
            return irLeft;
        case ScriptButtonPlace::IrLeftPlus70:
            return irLeft + 70;
        default:
            return currentLeft;
    }
}

regmem::RegWindowProfile FamilyProfile::regWindow(bool engineering, bool largeFonts) const {
    regmem::RegWindowProfile r;
    r.typeTexts = regTypeTexts(engineering);
    r.typeColumns = rgTypeColumns;
    r.typeWidth = rgTypeWidth(largeFonts);
    const FamilyVisibility v = visibility(engineering);
    r.rfLoadShown = v.btnRfLoadShown;
    r.scriptShown = v.btnScriptShown;
    r.irShown = v.btnIRShown;
    // With both lefts passed as 0 the result is the bare distance from btn_IR, 0 or 70. A family
    // that leaves the buttons alone keeps the default scriptOffset.
    if (scriptButtons != ScriptButtonPlace::Unchanged) r.scriptOffset = scriptButtonLeft(0, 0);
    return r;
}

std::vector<std::string> FamilySelectorTexts() {
    std::vector<std::string> texts;
    for (const FamilyProfile& p : profiles()) texts.push_back(p.selectorText);
    return texts;
}

const FamilyProfile& FamilyProfileForSelector(int selectorIndex) {
    if (selectorIndex < 0 || selectorIndex >= kFamilyCount) return profiles()[0];
    return profiles()[static_cast<std::size_t>(selectorIndex)];
}

const FamilyProfile* FamilyProfileForChipKind(int chipKind) {
    for (const FamilyProfile& p : profiles())
        if (static_cast<int>(p.chipKind) == chipKind) return &p;
    return nullptr;
}

// Dereferences the search result directly, so the kind must be one of the four in the table.
const FamilyProfile& FamilyProfileForChipKind(link::ChipKind chipKind) {
    return *FamilyProfileForChipKind(static_cast<int>(chipKind));
}

// Unlike FamilyProfileForSelector there is no fallback to ZP6610: 0 matches no family, and the
// main window's chipFamilyChange stops on it.
int ChipKindForSelector(int selectorIndex) {
    if (selectorIndex < 0 || selectorIndex >= kFamilyCount) return 0;
    return static_cast<int>(profiles()[static_cast<std::size_t>(selectorIndex)].chipKind);
}

WindowSize MainWindowSize(bool largeFonts, int selectorIndex, int activeTool) {
    const int family = std::clamp(selectorIndex, 0, kFamilyCount - 1);
    const int tool = std::clamp(activeTool, 0, kToolCount - 1);
    // Indexes 2 and 3 are ZP6630 and ZP6640. For example, large fonts with index 3 and tool 2 give
    // 850 x 470, while index 1 gives 760 x 470.
    if (tool == toolReg && family >= 2) return largeFonts ? kWideRegLarge : kWideRegNormal;
    return largeFonts ? kLargeSizes[tool] : kNormalSizes[tool];
}

}  // namespace zep::app
