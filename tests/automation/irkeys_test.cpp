// The IR key tables and their three look-ups.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "automation/irkeys.h"

namespace {

using namespace zep::at;
using zep::link::ChipKind;

TEST(IrKeys, TablesByFamily) {
    // Rows are counted here, not distinct codes: several names may share one code, and the last
    // row, 145, is IR_NONE.
    EXPECT_EQ(KeyTableOf(ChipKind::ZP6610).size(), 146u);
    // Comparing data() checks that both families use the very same array; two equal copies would
    // fail.
    EXPECT_EQ(KeyTableOf(ChipKind::ZP6630).data(), KeyTableOf(ChipKind::ZP6640).data());
    EXPECT_EQ(KeyTableOf(ChipKind::ZP6640).size(), 59u);
    EXPECT_TRUE(KeyTableOf(ChipKind::ZP6620).empty());
    // An empty table needs no special case from the caller: the look-up gives 0xFF, as for an
    // unknown name.
    EXPECT_EQ(KeyCodeOfName(KeyTableOf(ChipKind::ZP6620), "IR_PLAY"), 0xFF);
}

// Names match whole and by case, so "ir_play" and "IR_PLA" both miss. A miss gives 0xFF, which is
// also IR_NONE's own code, so the result alone can't tell the two apart.
TEST(IrKeys, NamesToCodes) {
    struct {
        ChipKind chip;
        const char* name;
        int code;
    } cases[] = {
        {ChipKind::ZP6610, "IR_NUM0", 0x00},          {ChipKind::ZP6610, "IR_UP", 0x0D},
        {ChipKind::ZP6610, "IR_ENTER", 0x11},         {ChipKind::ZP6610, "IR_PLAY", 0x12},
        {ChipKind::ZP6610, "IR_STOP", 0x14},          {ChipKind::ZP6610, "IR_POWER", 0x6D},
        {ChipKind::ZP6610, "IR_EJECT", 0x6E},         {ChipKind::ZP6610, "IR_PLAY_PAUSE", 0x70},
        {ChipKind::ZP6610, "IR_NEXTPAGE", 0x7B},      {ChipKind::ZP6610, "IR_PASSWORD", 0x8B},
        {ChipKind::ZP6610, "IR_CHANGE_LANG", 0x93},   {ChipKind::ZP6610, "IR_A2B", 0x20},
        {ChipKind::ZP6610, "IR_PLAY_RESUME", 0x12},   {ChipKind::ZP6610, "IR_NONE", 0xFF},
        {ChipKind::ZP6610, "IR_NOSUCH", 0xFF},        {ChipKind::ZP6610, "ir_play", 0xFF},
        {ChipKind::ZP6610, "IR_PLA", 0xFF},           {ChipKind::ZP6630, "IR_UP", 32},
        {ChipKind::ZP6630, "IR_PLAY", 0xFF},          {ChipKind::ZP6640, "Z6630_CE", 52},
        {ChipKind::ZP6640, "IR_SPECIAL_OPTIONS", 58},
    };
    for (const auto& c : cases) EXPECT_EQ(KeyCodeOfName(KeyTableOf(c.chip), c.name), c.code) << c.name;
}

// Going from name to code and back may change the name: IR_A2B gives 0x20, but 0x20 gives
// IR_SET_A, whose row comes first. Reordering rows that share a code changes the name found.
TEST(IrKeys, CodesToNamesFindTheFirstRow) {
    struct {
        ChipKind chip;
        int code;
        const char* name;  // nullptr: none
    } cases[] = {
        {ChipKind::ZP6610, 0x12, "IR_PLAY"},  {ChipKind::ZP6610, 0x20, "IR_SET_A"},
        {ChipKind::ZP6610, 0x1D, "IR_STEPF"}, {ChipKind::ZP6610, 0x6E, "IR_EJECT"},
        {ChipKind::ZP6610, 0xFF, "IR_NONE"},  {ChipKind::ZP6610, 111, nullptr},
        {ChipKind::ZP6610, 0x8C, nullptr},    {ChipKind::ZP6630, 52, "Z6630_CE"},
        {ChipKind::ZP6630, 59, nullptr},      {ChipKind::ZP6620, 0x12, nullptr},
    };
    for (const auto& c : cases) {
        const auto name = KeyNameOfCode(KeyTableOf(c.chip), c.code);
        if (c.name == nullptr)
            EXPECT_FALSE(name) << c.code;
        else
            EXPECT_EQ(name.value_or(""), c.name) << c.code;
    }
}

TEST(IrKeys, RowsAndTheirCodes) {
    const auto a = KeyTableOf(ChipKind::ZP6610);
    // Code 111 has no row, so codes run one ahead from there: row 110 holds 110, row 111 holds 112
    // (0x70) and row 122 holds 123 (0x7B).
    for (int row = 0; row <= 122; ++row) EXPECT_EQ(a[row].code, row <= 110 ? row : row + 1) << row;
    EXPECT_EQ(KeyNameOfRow(a, 145).value_or(""), "IR_NONE");
    EXPECT_EQ(KeyNameOfRow(a, 111).value_or(""), "IR_PLAY_PAUSE");
    // The first row past the end and a negative row both give no name.
    EXPECT_FALSE(KeyNameOfRow(a, 146));
    EXPECT_FALSE(KeyNameOfRow(a, -1));
    const auto b = KeyTableOf(ChipKind::ZP6630);
    for (int row = 0; row < 59; ++row) EXPECT_EQ(b[row].code, row);
    EXPECT_EQ(KeyNameOfRow(b, 52).value_or(""), "Z6630_CE");
    EXPECT_FALSE(KeyNameOfRow(b, 59));
    // Every name is one of its own, and fits the 21 characters the firmware uses.
    for (const auto table : {a, b}) {
        // The set starts afresh for each table, because a name such as IR_UP stands in both.
        std::set<std::string> names;
        for (const IrKeyEntry& e : table) {
            EXPECT_TRUE(names.insert(e.name).second) << e.name;
            EXPECT_LE(std::string(e.name).size(), 21u) << e.name;
        }
    }
}

}  // namespace
