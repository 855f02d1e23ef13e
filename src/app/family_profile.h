// The four chip families and what choosing one changes: chip kind and framing,
// the main window caption, the "Type" lists of Register Access and Memory Dump
// (positions are space codes), group geometry, window sizes, which controls the
// windows show, and where the script buttons sit.
#pragma once

#include <string>
#include <vector>

#include "link/hosts.h"
#include "regmem/reg_profile.h"

namespace zep::app {

// One item of a normal-mode Register Access list and the space code it requests.
struct TypeItem {
    std::string text;
    int spaceCode = 0;
};

// The controls the profile shows, hides, enables or disables.
struct FamilyVisibility {
    // Register Access
    bool cbRegTypeShown = false;  // always hidden, index 0
    bool btnRfLoadShown = false;  // also btnRfSave
    bool btnScriptShown = false;  // also ATBtn
    bool btnIRShown = false;
    // Memory Dump
    bool cbFastDumpShown = false;
    bool cbFastDumpUntick = false;  // the profile also clears the box
    // Flash Upgrade
    bool btnCompareShown = false;
    bool usbcfgEnabled = false;
    bool cbVGAEnabled = false;  // when disabled it is also unticked
    // Main window tool bar
    bool delayLenEdit = false;
};

// Where btnScript and ATBtn go relative to btn_IR.
enum class ScriptButtonPlace { Unchanged, AtIrLeft, IrLeftPlus70 };

struct FamilyProfile {
    int selectorIndex = 0;
    std::string selectorText;  // "ZP6610"
    link::ChipKind chipKind = link::ChipKind::ZP6610;
    const link::FamilyRow* linkFamily = nullptr;  // framing, pacing and the other link facts
    std::string caption;                          // "ZepTool - 6610"
    std::vector<std::string> fullRegTypes;        // engineering mode: position = space code
    std::vector<TypeItem> normalRegTypes;         // normal mode, with the codes they request
    std::vector<std::string> dumpTypes;           // Memory Dump, both modes
    int rgTypeColumns = 1;
    int rgTypeWidthNormal = 0;
    int rgTypeWidthLarge = 0;
    int rgDumpTypeColumns = 1;
    int rgDumpTypeWidth = 0;
    ScriptButtonPlace scriptButtons = ScriptButtonPlace::Unchanged;

    int rgTypeWidth(bool largeFonts) const { return largeFonts ? rgTypeWidthLarge : rgTypeWidthNormal; }
    FamilyVisibility visibility(bool engineering) const;
    // The Register Access list shown in the mode, as texts.
    std::vector<std::string> regTypeTexts(bool engineering) const;
    // The space code of a position of the shown Register Access list, -1 when out of range.
    int regTypeSpaceCode(bool engineering, int position) const;
    // The left of btnScript and ATBtn given the left of btn_IR and their current left.
    int scriptButtonLeft(int irLeft, int currentLeft) const;
    // The Register Access window's part of the profile in the mode and font size.
    regmem::RegWindowProfile regWindow(bool engineering, bool largeFonts) const;
};

constexpr int kFamilyCount = 4;

// The selector texts "ZP6610", "ZP6620", "ZP6630", "ZP6640" in selector order.
std::vector<std::string> FamilySelectorTexts();

// Profile by selector index; an index out of range gives the ZP6610 profile.
const FamilyProfile& FamilyProfileForSelector(int selectorIndex);
// Profile by chip kind 1..4; nullptr for an unknown kind.
const FamilyProfile* FamilyProfileForChipKind(int chipKind);
const FamilyProfile& FamilyProfileForChipKind(link::ChipKind chipKind);

// Chip kind of a selector index (0 -> 2, 1 -> 1, 2 -> 3, 3 -> 4); 0 when out of range.
int ChipKindForSelector(int selectorIndex);

// The tools of the window-size table, by activeTool number.
enum Tool : int { toolFlash = 0, toolMemDump = 1, toolReg = 2, toolLog = 3, toolHW = 4 };
constexpr int kToolCount = 5;

struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

// Main window size for (largeFonts, selector index, activeTool). Out-of-range
// indexes are clamped into the table.
WindowSize MainWindowSize(bool largeFonts, int selectorIndex, int activeTool);

}  // namespace zep::app
