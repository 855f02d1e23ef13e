/*
 * Compares the profiles of the four chip families with literal tables: names, chip kinds, link
 * framing, list texts, space codes, group sizes and visible controls. Each test picks a profile by
 * its selector index, 0 to 3, and checks it row by row, so a changed entry fails with its row
 * named in the trace. The last test does the same for the main window sizes, by family and tool.
 */
#include "app/family_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zep::app {
namespace {

using Texts = std::vector<std::string>;

// The order counts as much as the texts: I2C DEVICE stands at index 9, the space code the normal
// lists give it. The memory dump test takes the first nine entries, so an insertion before the end
// shifts both.
const Texts k6630Full = {"8032 XDATA",      "8032 IDATA",      "ADSP Reg",         "ADSP DRAM (DEC)",
                         "ADSP DRAM (ENC)", "ADSP DRAM (TXC)", "ADSP DRAM (COMM)", "DRAM (BYTE)",
                         "DRAM (DWORD)",    "I2C DEVICE"};

struct FamilyCase {
    int selector;
    std::string text;
    int chipKind;
    link::Framing framing;
    std::string caption;
};

TEST(FamilyProfile, SelectorIndexGivesChipKindFramingAndCaption) {
    // Chip kinds do not follow the selector: index 0 is kind 2 and index 1 is kind 1, so neither
    // number can stand in for the other.
    const FamilyCase cases[] = {
        {0, "ZP6610", 2, link::Framing::Word, "ZepTool - 6610"},
        {1, "ZP6620", 1, link::Framing::Byte, "ZepTool - 6620"},
        {2, "ZP6630", 3, link::Framing::Byte, "ZepTool - 6630"},
        {3, "ZP6640", 4, link::Framing::Byte, "ZepTool - 6640"},
    };
    EXPECT_EQ(FamilySelectorTexts(), (Texts{"ZP6610", "ZP6620", "ZP6630", "ZP6640"}));
    for (const FamilyCase& c : cases) {
        SCOPED_TRACE(c.text);
        const FamilyProfile& p = FamilyProfileForSelector(c.selector);
        EXPECT_EQ(p.selectorText, c.text);
        EXPECT_EQ(static_cast<int>(p.chipKind), c.chipKind);
        EXPECT_EQ(ChipKindForSelector(c.selector), c.chipKind);
        EXPECT_EQ(p.linkFamily->framing, c.framing);
        EXPECT_EQ(p.caption, c.caption);
        // Kind back to profile must lead to the same selector; the assert guards the dereference
        // that follows.
        ASSERT_NE(FamilyProfileForChipKind(c.chipKind), nullptr);
        EXPECT_EQ(FamilyProfileForChipKind(c.chipKind)->selectorIndex, c.selector);
    }
    // An index outside 0 to 3 gives kind 0, and kind 0 has no profile, so a caller that chains the
    // two lookups must expect null.
    EXPECT_EQ(ChipKindForSelector(4), 0);
    EXPECT_EQ(ChipKindForSelector(-1), 0);
    EXPECT_EQ(FamilyProfileForChipKind(0), nullptr);
    EXPECT_EQ(FamilyProfileForChipKind(5), nullptr);
}

TEST(FamilyProfile, FullRegisterListsKeepTheirExactTexts) {
    const FamilyProfile& zp6610 = FamilyProfileForSelector(0);
    // The double blanks are part of these texts; the normal list of the same family writes "RISC
    // REG" with one.
    EXPECT_EQ(zp6610.regTypeTexts(true),
              (Texts{"RISC  REG", "RISC  DRAM", "SPEED TEST", "UPGRADE", "START DSP", "STOP  DSP", "PARSE",
                     "RESET PARSE", "EEPROM", "TUNER"}));
    EXPECT_EQ(
        FamilyProfileForSelector(1).regTypeTexts(true),
        (Texts{"8032 XDATA", "8032 IDATA", "SRV TYPE 1", "SRV TYPE 2", "RISC Reg", "RISC DRAM", "DRAM (BYTE)",
               "DRAM (DWORD)", "SRV TYPE 0", "SERIAL CMD", "PPSEL HI", "PPSEL LO", "PPSEL (WORD)"}));
    EXPECT_EQ(FamilyProfileForSelector(2).regTypeTexts(true), k6630Full);
    // Appending after the ten shared entries puts VDOIN1 at index 10, which is also its code in
    // the normal list.
    Texts zp6640 = k6630Full;
    zp6640.insert(zp6640.end(), {"VDOIN1", "VDOIN2", "VDOIN3"});
    EXPECT_EQ(FamilyProfileForSelector(3).regTypeTexts(true), zp6640);
}

TEST(FamilyProfile, NormalListsMapPositionsToSpaceCodes) {
    struct Case {
        int selector;
        Texts texts;
        // codes[i] belongs to texts[i], so both lists of a row need the same length.
        std::vector<int> codes;
    };
    // For family 2, position 2 shows I2C DEVICE and must give code 9, not 2, because the normal
    // list leaves out entries 2 to 8 of the full one.
    const Case cases[] = {
        {0, {"RISC REG", "RISC DRAM"}, {0, 1}},
        {1, {"8032 XDATA", "8032 IDATA"}, {0, 1}},
        {2, {"8032 XDATA", "8032 IDATA", "I2C DEVICE"}, {0, 1, 9}},
        {3, {"8032 XDATA", "8032 IDATA", "I2C DEVICE", "VDOIN1", "VDOIN2", "VDOIN3"}, {0, 1, 9, 10, 11, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        const FamilyProfile& p = FamilyProfileForSelector(c.selector);
        EXPECT_EQ(p.regTypeTexts(false), c.texts);
        for (std::size_t i = 0; i < c.codes.size(); ++i)
            EXPECT_EQ(p.regTypeSpaceCode(false, static_cast<int>(i)), c.codes[i]);
        // The first position past the list and a negative one both give -1 instead of a code.
        EXPECT_EQ(p.regTypeSpaceCode(false, static_cast<int>(c.codes.size())), -1);
        EXPECT_EQ(p.regTypeSpaceCode(false, -1), -1);
    }
    // Engineering mode: the position is the code.
    EXPECT_EQ(FamilyProfileForSelector(3).regTypeSpaceCode(true, 12), 12);
    // The full 6640 list has 13 entries, so 12 is the last valid position.
    EXPECT_EQ(FamilyProfileForSelector(3).regTypeSpaceCode(true, 13), -1);
}

TEST(FamilyProfile, MemoryDumpListsAndGroupGeometry) {
    struct Case {
        int selector;
        Texts dump;
        // The type group has two widths, chosen by the argument of rgTypeWidth; the dump group has
        // one for both.
        int typeColumns, typeWidthNormal, typeWidthLarge, dumpColumns, dumpWidth;
    };
    // Entries 0 to 8, which leaves out I2C DEVICE.
    const Texts first9(k6630Full.begin(), k6630Full.begin() + 9);
    const Case cases[] = {
        {0, {"RISC  REG", "RISC  DRAM", "DRAM", "EEPROM"}, 3, 320, 320, 1, 250},
        {1,
         {"8032 XDATA", "8032 IDATA", "SRV TYPE 1", "SRV TYPE 2", "RISC Reg", "RISC DRAM", "DRAM (BYTE)",
          "DRAM (DWORD)"},
         4,
         410,
         490,
         2,
         250},
        {2, first9, 3, 390, 450, 3, 390},
        {3, first9, 3, 390, 450, 3, 390},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        const FamilyProfile& p = FamilyProfileForSelector(c.selector);
        EXPECT_EQ(p.dumpTypes, c.dump);
        EXPECT_EQ(p.rgTypeColumns, c.typeColumns);
        EXPECT_EQ(p.rgTypeWidth(false), c.typeWidthNormal);
        EXPECT_EQ(p.rgTypeWidth(true), c.typeWidthLarge);
        EXPECT_EQ(p.rgDumpTypeColumns, c.dumpColumns);
        EXPECT_EQ(p.rgDumpTypeWidth, c.dumpWidth);
    }
}

TEST(FamilyProfile, VisibilityByFamilyAndMode) {
    struct Case {
        int selector;
        bool engineering;
        // Rows are filled by position and these are all bools, so two swapped members would still
        // compile and check the wrong controls.
        bool rfLoad, script, ir, fastDump, fastDumpUntick, compare, usbcfg, vga, delayLen;
    };
    // The two fast dump flags are independent: unticking is expected only in rows that hide the
    // box, yet families 2 and 3 hide it without unticking.
    const Case cases[] = {
        {0, false, false, false, false, false, true, false, true, false, false},
        {0, true, false, true, true, true, false, true, true, false, false},
        {1, false, false, false, false, false, true, false, false, false, false},
        {1, true, false, false, false, false, true, true, false, false, false},
        {2, false, false, false, false, false, false, false, false, true, true},
        {2, true, true, true, false, true, false, true, false, true, true},
        {3, false, false, false, false, false, false, false, false, true, true},
        {3, true, true, true, false, true, false, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selector << (c.engineering ? " E" : " N"));
        const FamilyVisibility v = FamilyProfileForSelector(c.selector).visibility(c.engineering);
        // Has no column in the table because it is false in all eight rows.
        EXPECT_FALSE(v.cbRegTypeShown);
        EXPECT_EQ(v.btnRfLoadShown, c.rfLoad);
        EXPECT_EQ(v.btnScriptShown, c.script);
        EXPECT_EQ(v.btnIRShown, c.ir);
        EXPECT_EQ(v.cbFastDumpShown, c.fastDump);
        EXPECT_EQ(v.cbFastDumpUntick, c.fastDumpUntick);
        EXPECT_EQ(v.btnCompareShown, c.compare);
        EXPECT_EQ(v.usbcfgEnabled, c.usbcfg);
        EXPECT_EQ(v.cbVGAEnabled, c.vga);
        EXPECT_EQ(v.delayLenEdit, c.delayLen);
    }
}

TEST(FamilyProfile, ScriptButtonsFollowTheIrButton) {
    // Family 0 takes the first argument as it is, family 1 the second, and families 2 and 3 land
    // at 270, to the right of both.
    EXPECT_EQ(FamilyProfileForSelector(0).scriptButtonLeft(200, 50), 200);
    EXPECT_EQ(FamilyProfileForSelector(1).scriptButtonLeft(200, 50), 50);
    EXPECT_EQ(FamilyProfileForSelector(2).scriptButtonLeft(200, 50), 270);
    EXPECT_EQ(FamilyProfileForSelector(3).scriptButtonLeft(200, 50), 270);
}

TEST(MainWindowSize, BothTablesForEveryFamilyAndTool) {
    // Rows: family; columns: Flash, Memory Dump, Register Access, Log, hardware information.
    const WindowSize normal[4][5] = {
        {{600, 430}, {710, 550}, {630, 470}, {630, 500}, {586, 460}},
        {{600, 430}, {710, 550}, {630, 470}, {630, 500}, {586, 460}},
        {{600, 430}, {710, 550}, {700, 470}, {630, 500}, {586, 460}},
        {{600, 430}, {710, 550}, {700, 470}, {630, 500}, {586, 460}},
    };
    // Flash and hardware information grow both ways here, while the other three tools grow in
    // width alone, such as Log from 630 to 780 at height 500.
    const WindowSize large[4][5] = {
        {{740, 530}, {885, 550}, {760, 470}, {780, 500}, {786, 590}},
        {{740, 530}, {885, 550}, {760, 470}, {780, 500}, {786, 590}},
        {{740, 530}, {885, 550}, {850, 470}, {780, 500}, {786, 590}},
        {{740, 530}, {885, 550}, {850, 470}, {780, 500}, {786, 590}},
    };
    for (int f = 0; f < 4; ++f) {
        for (int t = 0; t < 5; ++t) {
            SCOPED_TRACE(testing::Message() << "family " << f << " tool " << t);
            EXPECT_EQ(MainWindowSize(false, f, t), normal[f][t]);
            EXPECT_EQ(MainWindowSize(true, f, t), large[f][t]);
        }
    }
}

}  // namespace
}  // namespace zep::app
