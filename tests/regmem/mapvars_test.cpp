// The map side of the Register Access window: selection per chip kind, recent
// names, the name-applies check, MapLoaded and the shared-memory base request.
#include "regmem/mapvars.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/params.h"

namespace {

using zep::link::ChipKind;
using zep::regmem::MapVariables;
using zep::regmem::ParseMapText;

constexpr ChipKind k6620 = ChipKind::ZP6620, k6610 = ChipKind::ZP6610, k6630 = ChipKind::ZP6630,
                   k6640 = ChipKind::ZP6640;

// The line order fixes the indexes the tests use: _bIRKey0 is 0, nowhere is 3, and v1 to v4 are 4
// to 7. A line added or moved here shifts them, along with the item counts of 8 and 13.
const char* kM51 =
    "SYMBOL TABLE OF MODULE:  fw (MAIN)\n"
    "  X:0400H PUBLIC _bIRKey0\n"
    "  D:0008H PUBLIC _bState\n"
    "  B:0020H.3 SYMBOL flag\n"
    "  N:0010H PUBLIC nowhere\n"
    "  X:0410H PUBLIC v1\n"
    "  X:0411H PUBLIC v2\n"
    "  X:0412H PUBLIC v3\n"
    "  X:0413H PUBLIC v4\n";

const char* kRisc =
    "Global Symbols\n"
    "    _pbShareMem 0x00120040 Data 4 share.o\n"
    "    _bIRKey0 0x00120044 Data 4 ir.o\n";

// Returns a fresh object with no selection and no recent names, so each test starts from the state
// right after a load.
MapVariables loaded(const char* text) {
    MapVariables v;
    auto r = ParseMapText(text);
    v.applyLoad(r);
    return v;
}

struct SelectCase {
    const char* label;
    ChipKind chipKind;
    const char* map;
    const char* name;
    // The type selected before the name is picked. It decides the read when the pick leaves the
    // type alone.
    int typeBefore;
    std::string address;
    // -1 means the pick does not change the type.
    int typeIndex;
    bool read;
};
// The map is told by comparing pointers, not text, so a case must pass kM51 itself for its label
// to be right.
void PrintTo(const SelectCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(c.label, c.chipKind, c.map == kM51 ? "M51" : "RISC", c.name, c.typeBefore,
                                 c.address, c.typeIndex, c.read);
}

class Select : public testing::TestWithParam<SelectCase> {};

TEST_P(Select, FillsTheAddressSelectsTheSpaceAndReads) {
    const SelectCase& c = GetParam();
    MapVariables v = loaded(c.map);
    // The pick both returns what the window should show and changes v, which is why the checks
    // below look at the two together.
    const auto s = v.cbVNameChange(c.name, c.chipKind, c.typeBefore);
    EXPECT_TRUE(s.matched);
    EXPECT_EQ(s.addressText, c.address);
    EXPECT_EQ(s.typeIndex, c.typeIndex);
    EXPECT_EQ(s.read, c.read);
    EXPECT_EQ(v.selectedSymbol(), s.symbol);
    EXPECT_TRUE(v.nameApplies());
}

// ZP6630 and ZP6640 show four digits, add the bit after a dot, and move to type 0 for X or type 1
// for D and bits. ZP6620 and ZP6610 show eight digits, drop the bit number and keep the type. The
// read follows the type then in effect: in these cases type 1 does not read on the first three
// kinds, and type 0 does not on ZP6610.
INSTANTIATE_TEST_SUITE_P(
    ChipKinds, Select,
    testing::Values(SelectCase{"Zp6630Xdata", k6630, kM51, "_bIRKey0", 1, "0400", 0, true},
                    SelectCase{"Zp6630Bit", k6630, kM51, "flag", 0, "0020.3", 1, false},
                    SelectCase{"Zp6640Data", k6640, kM51, "_bState", 0, "0008", 1, false},
                    SelectCase{"Zp6630NoSpaceKeepsType", k6630, kM51, "nowhere", 5, "0010", -1, true},
                    SelectCase{"Zp6620EightDigitsTypeKept", k6620, kM51, "flag", 0, "00000020", -1, true},
                    SelectCase{"Zp6620RiscDram", k6620, kM51, "_bIRKey0", 5, "00000400", -1, true},
                    SelectCase{"Zp6620Idata", k6620, kM51, "_bIRKey0", 1, "00000400", -1, false},
                    SelectCase{"Zp6610RiscDram", k6610, kRisc, "_bIRKey0", 1, "00120044", -1, true},
                    SelectCase{"Zp6610RiscReg", k6610, kRisc, "_bIRKey0", 0, "00120044", -1, false}),
    [](const auto& info) { return info.param.label; });

TEST(Select, OnlyAnExactNameSelectsAndAMissClearsTheSelection) {
    MapVariables v = loaded(kRisc);
    // Makes a selection first, so that the misses have something to clear.
    ASSERT_TRUE(v.cbVNameChange("_bIRKey0", k6610, 1).matched);
    // A beginning of the name, another letter case, a trailing space and an empty box each count
    // as a miss.
    for (const char* text : {"_bIR", "_birkey0", "_bIRKey0 ", ""}) {
        const auto s = v.cbVNameChange(text, k6610, 1);
        EXPECT_FALSE(s.matched) << text;
        EXPECT_FALSE(s.read);
        EXPECT_EQ(v.selectedSymbol(), -1);
        EXPECT_FALSE(v.nameApplies());
    }
    // The four misses left the recent list alone; just the matched pick is in it.
    EXPECT_EQ(v.recentNames(), std::vector<std::string>{"_bIRKey0"});
}

TEST(RecentNames, NewestFirstAtMostFourThenTheSeparator) {
    MapVariables v = loaded(kM51);
    EXPECT_EQ(v.items().size(), 8u);
    EXPECT_EQ(v.itemIndexOfSymbol(3), 3);

    // Five different names for four places: v1, the oldest, falls out.
    for (const char* n : {"v1", "v2", "v3", "v4", "_bIRKey0"}) (void)v.cbVNameChange(n, k6630, 0);
    const std::vector<std::string> head = {"_bIRKey0", "v4", "v3", "v2", "------------------------"};
    EXPECT_EQ(v.headItems(), head);
    EXPECT_EQ(v.recentCount(), 4);
    // Four recent names and the separator stand before the symbols, so symbol 0 is item 5 and
    // symbol 7 is item 12, the last of 5 + 8 = 13.
    EXPECT_EQ(v.itemIndexOfSymbol(0), 5);
    const auto all = v.items();
    // Fatal because the next checks index up to 12.
    ASSERT_EQ(all.size(), 13u);
    EXPECT_EQ(all[5], "_bIRKey0");
    EXPECT_EQ(all[12], "v4");

    // A recent name picked again moves to the top; the others keep their order.
    (void)v.cbVNameChange("v3", k6630, 0);
    // v3 is moved, not added, so no other name is pushed out; picking it once more, when it is
    // already on top, changes nothing.
    EXPECT_EQ(v.recentNames(), (std::vector<std::string>{"v3", "_bIRKey0", "v4", "v2"}));
    EXPECT_EQ(v.comboText(), "v3");
    (void)v.cbVNameChange("v3", k6630, 0);
    EXPECT_EQ(v.recentNames(), (std::vector<std::string>{"v3", "_bIRKey0", "v4", "v2"}));

    // A load clears the recent part.
    auto r = ParseMapText(kM51);
    v.applyLoad(r);
    EXPECT_EQ(v.recentCount(), 0);
    EXPECT_TRUE(v.headItems().empty());
    EXPECT_EQ(v.comboText(), "");
}

struct AppliesCase {
    const char* label;
    ChipKind chipKind;
    const char* name;
    int typeIndex;
    const char* address;
    // Whether the picked name still describes what the type and the address box say after an edit.
    bool applies;
};
void PrintTo(const AppliesCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(c.label, c.chipKind, c.name, c.typeIndex, c.address, c.applies);
}

class NameApplies : public testing::TestWithParam<AppliesCase> {};

TEST_P(NameApplies, FollowsTheAddressBoxAndTheSpace) {
    const AppliesCase& c = GetParam();
    // The ZP6610 cases use the RISC map and the other kinds the M51 listing.
    MapVariables v = loaded(c.chipKind == k6610 ? kRisc : kM51);
    (void)v.cbVNameChange(c.name, c.chipKind, 0);
    // The name has to apply before the check, or an expected false would prove nothing.
    ASSERT_TRUE(v.nameApplies());
    v.CheckNameApplies(c.chipKind, c.typeIndex, c.address);
    EXPECT_EQ(v.nameApplies(), c.applies);
}

// ZP6610 compares the address, read as hex: 120044 matches 0x00120044. ZP6630 and ZP6640 also want
// the type of the symbol's space, so 0400 under type 1 fails for an X symbol. A symbol without a
// space applies at 1234 although its address is 0x10. A bit needs its own number after the dot,
// and a byte must have no dot. Spaces around the digits are ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, NameApplies,
    testing::Values(AppliesCase{"Zp6610Same", k6610, "_bIRKey0", 0, "120044", true},
                    AppliesCase{"Zp6610Other", k6610, "_bIRKey0", 1, "120048", false},
                    AppliesCase{"Zp6620NeverChanges", k6620, "_bIRKey0", 1, "9999", true},
                    AppliesCase{"Zp6630OtherSpace", k6630, "_bIRKey0", 1, "0400", false},
                    AppliesCase{"Zp6630NoSpaceAnyType", k6630, "nowhere", 7, "1234", true},
                    AppliesCase{"Zp6630SameXdata", k6630, "_bIRKey0", 0, "0400", true},
                    AppliesCase{"Zp6630XdataMoved", k6630, "_bIRKey0", 0, "0401", false},
                    AppliesCase{"Zp6640BitSame", k6640, "flag", 1, "0020.3", true},
                    AppliesCase{"Zp6640BitOther", k6640, "flag", 1, "0020.4", false},
                    AppliesCase{"Zp6640BitNoBit", k6640, "flag", 1, "0020", false},
                    AppliesCase{"Zp6640BitEmptyAfterDot", k6640, "flag", 1, "0020.", false},
                    AppliesCase{"Zp6630ByteWithDot", k6630, "_bState", 1, "0008.0", false},
                    AppliesCase{"Zp6630ByteSame", k6630, "_bState", 1, " 8 ", true}),
    [](const auto& info) { return info.param.label; });

TEST(NameApplies, NothingChangesWithoutASelection) {
    MapVariables v = loaded(kM51);
    // 0400 is the address of _bIRKey0, yet a fitting address does not select a symbol by itself.
    v.CheckNameApplies(k6630, 0, "0400");
    EXPECT_FALSE(v.nameApplies());
    EXPECT_EQ(v.selectedSymbol(), -1);
}

TEST(Load, TheSelectionFollowsItsNameIntoTheNewTable) {
    MapVariables v = loaded(kM51);
    (void)v.cbVNameChange("v2", k6630, 0);
    ASSERT_EQ(v.selectedSymbol(), 5);

    // Same record at another position: still selected and applying.
    auto moved = ParseMapText("SYMBOL TABLE OF MODULE\n  X:0411H PUBLIC v2\n");
    // The index is looked up again by name: v2 goes from 5 to 0, and since its record is still
    // X:0411H the name keeps applying.
    v.applyLoad(moved);
    EXPECT_EQ(v.selectedSymbol(), 0);
    EXPECT_TRUE(v.nameApplies());

    // Another address: selected, no longer applying.
    auto other = ParseMapText("SYMBOL TABLE OF MODULE\n  X:0500H PUBLIC a\n  X:0600H PUBLIC v2\n");
    // The name is found at index 1, but its address went from 0x0411 to 0x0600, so the box no
    // longer shows this symbol.
    v.applyLoad(other);
    EXPECT_EQ(v.selectedSymbol(), 1);
    EXPECT_FALSE(v.nameApplies());

    // Gone, and a smaller table: nothing selected, and the check stays harmless.
    (void)v.cbVNameChange("v2", k6630, 0);
    // The name was picked again just before, so it applies at this point and the load has
    // something to clear.
    auto gone = ParseMapText("SYMBOL TABLE OF MODULE\n");
    v.applyLoad(gone);
    EXPECT_EQ(v.selectedSymbol(), -1);
    EXPECT_FALSE(v.nameApplies());
    // 0600 is where v2 stood in the table before. An old index used on the now empty table would
    // go wrong here.
    v.CheckNameApplies(k6630, 0, "0600");
    EXPECT_FALSE(v.nameApplies());
}

TEST(MapLoaded, MessagePerChipKindUntilAMapHasSymbols) {
    MapVariables v;
    // The result is a message to show, so a true value means that no symbols are loaded; a loaded
    // map gives an empty result. Fatal because the next line dereferences it.
    ASSERT_TRUE(v.MapLoaded(k6610));
    EXPECT_EQ(v.MapLoaded(k6610)->text, "Please open map.txt firstly !");
    for (ChipKind kind : {k6620, k6630, k6640})
        EXPECT_EQ(v.MapLoaded(kind)->text, "Please open .M51 file first!");
    EXPECT_FALSE(v.FindSymbol("_bIRKey0"));

    v = loaded(kRisc);
    EXPECT_FALSE(v.MapLoaded(k6610));
    EXPECT_EQ(v.symbolCount(), 2);
    EXPECT_TRUE(v.FindSymbol("_bIRKey0"));
    EXPECT_FALSE(v.FindSymbol("_bIRKey"));
}

TEST(ShareMemory, Zp6610ReadsTheVariableOnlyWhenTheMapHasIt) {
    MapVariables v = loaded(kRisc);
    const auto r = v.shareMemoryRequest(k6610);
    EXPECT_FALSE(r.message);
    EXPECT_TRUE(r.send);
    EXPECT_EQ(r.symbolAddress, 0x120040u);
    // With the same map the other kinds ask for no read, and ZP6630 shows no message either.
    EXPECT_FALSE(v.shareMemoryRequest(k6620).send);
    EXPECT_FALSE(v.shareMemoryRequest(k6630).message);

    // A map that has symbols but not this variable gives neither a read nor a message, unlike the
    // empty table below, which asks for a map to be opened.
    const auto missing = loaded("Global Symbols\n    _other 0x10 Data 4 a.o\n").shareMemoryRequest(k6610);
    EXPECT_FALSE(missing.send);
    EXPECT_FALSE(missing.message);

    const auto empty = MapVariables().shareMemoryRequest(k6610);
    EXPECT_FALSE(empty.send);
    ASSERT_TRUE(empty.message);
    EXPECT_EQ(empty.message->text, "Please open map.txt firstly !");
}

}  // namespace
