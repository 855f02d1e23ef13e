// The Register Access boxes: address forms, the data swap, the request tables per
// family and mode, the address step and the memory-space change rules. Each plan is
// checked by the command bytes it makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "link/requests.h"
#include "regmem/regform.h"

namespace zep::regmem {
namespace {

using link::ChipKind;
using Op = AccessPlan::Op;

// Pairs are joined by single blanks with none at either end, so expected texts must match
// character for character. The four bytes of h hold a blank, two digits and the closing zero. An
// empty vector gives "", which differs from the "-" of a plan that sends nothing.
std::string hexBytes(const std::vector<std::uint8_t>& b) {
    std::string s;
    char h[4];
    for (std::size_t i = 0; i < b.size(); ++i) {
        std::snprintf(h, sizeof h, i ? " %02X" : "%02X", b[i]);
        s += h;
    }
    return s;
}

// What a plan sends first: the request bytes, "bit A0 n", "byte A n", or "-".
std::string sends(ChipKind chip, const AccessPlan& p) {
    char h[48];
    switch (p.op) {
        case Op::Nothing:
            return "-";
        case Op::Request:
            // The plan's fields go through the real request builder, so a row checks both the plan
            // and the bytes made from it. A code the family lacks still plans a Request but builds
            // no bytes, which is why the ZP6630 comma row expects "" and not "-".
            return hexBytes(
                link::BuildRegisterRequest(chip, p.write, p.code, p.data, p.address, p.dotted, p.selector));
        case Op::BitRead:
        case Op::BitWrite:
            // Gives texts such as "bitread 20.3", the address in hex and the bit in decimal. The
            // data is left out here and in the byte texts below, so those write rows show that a
            // write was planned and where, not which value it carries.
            std::snprintf(h, sizeof h, "bit%s %02X.%d", p.op == Op::BitWrite ? "write" : "read",
                          static_cast<unsigned>(p.address), p.bitNumber);
            return h;
        case Op::ByteRead:
        case Op::ByteWrite:
            std::snprintf(h, sizeof h, "byte%s %X", p.op == Op::ByteWrite ? "write" : "read",
                          static_cast<unsigned>(p.address));
            return h;
    }
    return "?";
}

struct Case {
    const char* what;
    ChipKind chip;
    bool engineering;
    int index;
    const char* addr;
    const char* data;  // nullptr: a Read
    int regType;
    // The state of the swap box; reads have no use for it, as PlanRead does not take it. Its sense
    // depends on family and index: unchecked turns 1234 into 34 12 on ZP6610 index 0, while ZP6620
    // index 5 and ZP6630 index 8 swap when it is checked.
    bool littleEndian;
    const char* expected;
};

class Plans : public ::testing::TestWithParam<Case> {};

TEST_P(Plans, SendWhatTheFirstMatchingRowSays) {
    const Case& c = GetParam();
    AccessContext ctx;
    ctx.chip = c.chip;
    ctx.engineering = c.engineering;
    ctx.shareMemoryBaseKnown = true;
    // Base for the dotted ZP6610 addresses, where block.byte means base + block * 32 + byte - 1
    // and bytes count from 1. So "2.1" is 0x1000 + 0x40 + 0 = 0x1040, "2.32" is 0x105F, and "2.0"
    // plans nothing.
    ctx.shareMemoryBase = 0x1000;
    const AccessPlan p = c.data ? PlanWrite(ctx, c.index, c.addr, c.data, c.regType, c.littleEndian)
                                : PlanRead(ctx, c.index, c.addr, c.regType);
    EXPECT_EQ(sends(c.chip, p), c.expected) << c.what;
}

constexpr ChipKind k10 = ChipKind::ZP6610, k20 = ChipKind::ZP6620, k30 = ChipKind::ZP6630,
                   k40 = ChipKind::ZP6640;

// The ZP6610 rows at index 0 and 1 send the address in words, a quarter of the hex value typed: 10
// goes out as 00 00 00 04 and 1004 as 00 00 04 01. The eeprom rows keep the address's own leading
// bytes instead. The generated test names do not use the what text, so it is the failure message
// that identifies a row.
INSTANTIATE_TEST_SUITE_P(
    Table, Plans,
    ::testing::Values(
        // ZP6610: the word address, the unchecked box swaps the data.
        Case{"6610 swap", k10, true, 0, "10", "1234", 0, false, "00 00 00 01 00 00 00 04 00 00 34 12"},
        Case{"6610 no swap", k10, true, 0, "10", "1234", 0, true, "00 00 00 01 00 00 00 04 00 00 12 34"},
        Case{"6610 dram read", k10, false, 1, "1004", nullptr, 0, false, "00 00 00 0D 00 00 04 01"},
        Case{"6610 eeprom read", k10, true, 8, "A0123456", nullptr, 0, false, "00 00 00 0E A0 12 34 00"},
        Case{"6610 eeprom write", k10, true, 8, "A0123456", "7B", 0, true, "00 00 00 0F A0 12 34 7B"},
        Case{"6610 dotted", k10, true, 1, "2.1", nullptr, 0, false, "byteread 1040"},
        Case{"6610 dotted byte 32", k10, true, 1, "2.32", "5A", 0, false, "bytewrite 105F"},
        Case{"6610 dotted elsewhere", k10, true, 0, "2.1", nullptr, 0, false, "-"},
        Case{"6610 dotted byte 0", k10, true, 1, "2.0", nullptr, 0, false, "-"},
        // ZP6620: the dotted form only on "DRAM (BYTE)".
        Case{"6620 dotted", k20, true, 6, "3.10", nullptr, 0, false, "0B 03 0A"},
        Case{"6620 dotted xdata", k20, true, 0, "3.10", nullptr, 0, false, "-"},
        Case{"6620 dotted write", k20, true, 6, "3.10", "7", 0, false, "8B 03 0A 07"},
        Case{"6620 servo 2", k20, true, 3, "56", "1234", 0, false, "82 56 12 34"},
        Case{"6620 risc reg swap", k20, true, 4, "1", "11223344", 0, false, "84 00 00 00 01 44 33 22 11"},
        Case{"6620 risc dram swap when checked", k20, true, 5, "1", "11223344", 0, true,
             "85 00 00 00 01 44 33 22 11"},
        Case{"6620 comma", k20, true, 0, "1,2,3,4", "0", 0, false, "8C 01 02 03 04"},
        Case{"6620 comma short", k20, true, 0, "1,2,3", "0", 0, false, "-"},
        // Each number is one byte of the address: 255 is the largest.
        Case{"6620 comma 255", k20, true, 0, "255,0,128,255", "0", 0, false, "8C FF 00 80 FF"},
        Case{"6620 comma 256 last", k20, true, 0, "1,2,3,256", "0", 0, false, "-"},
        Case{"6620 comma 256 first", k20, true, 0, "256,0,0,1", "0", 0, false, "-"},
        Case{"6620 comma 1000 inside", k20, true, 0, "1,1000,3,4", "0", 0, false, "-"},
        Case{"6620 comma read", k20, true, 0, "1,2,3,4", nullptr, 0, false, "-"},
        Case{"6630 comma has no code 20", k30, true, 0, "1,2,3,4", "0", 0, false, ""},
        // ZP6630: register type, bits, I2C.
        Case{"6630 F2 read", k30, true, 0, "A0", nullptr, 2, false, "48 02 A0 00"},
        Case{"6630 F3 write", k30, false, 0, "A0", "1", 1, true, "47 01 A0 00 00 00 01"},
        Case{"6630 bit read", k30, true, 1, "20.3", nullptr, 0, false, "bitread 20.3"},
        Case{"6630 bit write", k30, true, 1, "20.3", "1", 0, false, "bitwrite 20.3"},
        Case{"6630 dot without bit", k30, true, 1, "20.", nullptr, 0, false, "03 20"},
        Case{"6630 bit 8 refused", k30, true, 1, "20.8", nullptr, 0, false, "-"},
        Case{"6630 bit on xdata", k30, true, 0, "1234.3", nullptr, 0, false, "00 12 34"},
        // The bit number is checked only where a bit is addressed; elsewhere it is left.
        Case{"6630 bit 9 on xdata", k30, true, 0, "1234.9", nullptr, 0, false, "00 12 34"},
        Case{"6630 bit 9 on xdata write", k30, true, 0, "1234.9", "5A", 0, false, "80 12 34 5A"},
        Case{"6630 bit 9 on F2 xdata", k30, true, 0, "A0.9", nullptr, 2, false, "48 02 A0 00"},
        Case{"6630 bit 9 on adsp reg", k30, true, 2, "20.9", nullptr, 0, false, "13 00 00 00 20"},
        Case{"6630 bit 9 on i2c normal", k30, false, 2, "A0001234.9", nullptr, 0, false, "43 A0 12 01"},
        Case{"6630 bit 9 on idata write refused", k30, true, 1, "20.9", "1", 0, false, "-"},
        Case{"6640 bit 9 normal idata reads the byte", k40, false, 1, "20.9", nullptr, 0, false, "03 20"},
        Case{"6640 bit 9 normal idata writes the byte", k40, false, 1, "20.9", "7", 0, false, "83 20 07"},
        Case{"6640 bit 9 on vdoin2", k40, false, 4, "12.9", nullptr, 0, false, "48 03 12 00"},
        Case{"6640 bit 9 engineering idata refused", k40, true, 1, "20.9", nullptr, 0, false, "-"},
        Case{"6630 i2c normal", k30, false, 2, "A0001234", nullptr, 0, false, "43 A0 12 01"},
        Case{"6630 i2c write", k30, true, 9, "A0001234", "5A", 0, false, "44 A0 12 5A"},
        Case{"6630 adsp reg", k30, true, 2, "11223344", nullptr, 0, false, "13 11 22 33 44"},
        Case{"6630 checked box swaps", k30, true, 8, "0", "11223344", 0, true, "89 00 00 00 00 44 33 22 11"},
        // ZP6640 outside the engineering mode: I2C and the VDOIN spaces.
        Case{"6640 vdoin2", k40, false, 4, "12", nullptr, 0, false, "48 03 12 00"},
        Case{"6640 vdoin1 write", k40, false, 3, "12", "1", 0, false, "47 01 12 00 00 00 01"},
        Case{"6640 bit normal reads the byte", k40, false, 1, "20.3", nullptr, 0, false, "03 20"},
        Case{"6640 normal idata write", k40, false, 1, "20", "7", 0, false, "83 20 07"},
        Case{"6640 bit engineering", k40, true, 1, "20.3", "0", 0, false, "bitwrite 20.3"},
        Case{"6640 i2c engineering", k40, true, 9, "A0001234", nullptr, 0, false, "43 A0 12 01"}));

TEST(AddressForms, ZP6610DottedNeedsTheBaseAndSaysWhatIsMissing) {
    AccessContext ctx;
    ctx.chip = ChipKind::ZP6610;
    ctx.mapMissing = MapMessage{"Please open map.txt firstly !", "", 0};
    AccessPlan p = PlanRead(ctx, 1, "2.1", 0);
    ASSERT_TRUE(p.message);
    EXPECT_EQ(p.message->text, "Please open map.txt firstly !");
    // With the map no longer reported missing and the base still unknown, the message moves on to
    // the next cause. The call is a write this time, so both directions are shown to explain
    // themselves.
    ctx.mapMissing.reset();
    p = PlanWrite(ctx, 1, "2.1", "1", 0, false);
    ASSERT_TRUE(p.message);
    EXPECT_EQ(p.message->text, "Please select 'RISC DRAM'");
    // A map without "_pbShareMem" gives no base at all: say so instead.
    ctx.shareMemorySymbolMissing = true;
    p = PlanRead(ctx, 1, "2.1", 0);
    ASSERT_TRUE(p.message);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the rest of the message may change freely.
    EXPECT_EQ(p.message->text.rfind("The map has no \"_pbShareMem\"", 0), 0u);
    ctx.shareMemorySymbolMissing = false;
    // A base of 0 and block 0, byte 1: address 0 drops the access.
    ctx.shareMemoryBaseKnown = true;
    EXPECT_EQ(PlanRead(ctx, 1, "0.1", 0).op, Op::Nothing);
}

TEST(DataText, SwapsByPairsAndReadsHex) {
    EXPECT_EQ(SwapDataText("ABCDEFGH"), "GHEFCDAB");
    EXPECT_EQ(SwapDataText("ABCD"), "CDAB");
    // Pairs are cut from the left and put out in reverse order, so an odd length brings its single
    // last digit to the front: AB, C becomes C, AB.
    EXPECT_EQ(SwapDataText("ABC"), "CAB");
    EXPECT_EQ(SwapDataText(""), "");
    EXPECT_EQ(DataTextValue(ChipKind::ZP6610, 0, false, "1234"), 0x3412u);
    EXPECT_EQ(DataTextValue(ChipKind::ZP6620, 0, false, "1234"), 0x1234u);
    // Text without a hex number, empty or not, yields all ones rather than 0, so a blank box does
    // not read as a zero.
    EXPECT_EQ(DataTextValue(ChipKind::ZP6620, 0, false, ""), 0xFFFFFFFFu);
    EXPECT_EQ(DataTextValue(ChipKind::ZP6620, 0, false, "XY"), 0xFFFFFFFFu);
}

// The dotted rows fit a position of block * 32 + byte: 6.01 is 193, and one down is 192, written
// 5.32; 6.00 is 192 too, so one down from it is 5.31. The digits after the dot are hundredths, so
// 5.3 means 5.30, whereas the plans above take "2.1" as byte 1. Plain addresses are hex, move by 1
// or 4 depending on family and index, wrap at 32 bits (FFFFFFFE + 4 = 00000002) and come back as
// eight digits.
TEST(AddressStep, DottedHundredthsAndPlainSteps) {
    struct {
        ChipKind chip;
        int index;
        const char* text;
        bool up;
        const char* expected;
    } cases[] = {
        {ChipKind::ZP6620, 6, "5.32", true, "6.01"},
        {ChipKind::ZP6610, 1, "6.01", false, "5.32"},
        {ChipKind::ZP6610, 1, "6.00", false, "5.31"},
        {ChipKind::ZP6610, 1, "0.01", false, "0.00"},
        {ChipKind::ZP6610, 1, "5.3", true, "5.31"},
        {ChipKind::ZP6610, 0, "00000010", true, "00000014"},
        {ChipKind::ZP6610, 8, "10", true, "00000011"},
        {ChipKind::ZP6620, 7, "0", false, "FFFFFFFC"},
        {ChipKind::ZP6630, 8, "FFFFFFFE", true, "00000002"},
        {ChipKind::ZP6640, 0, "1F", true, "00000020"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StepAddressText(c.chip, c.index, c.text, c.up), c.expected) << c.text;
    EXPECT_FALSE(StepAddressText(ChipKind::ZP6610, 0, "", true));
}

TEST(TypeChangeRules, PerFamily) {
    TypeChange c = RgTypeChange(ChipKind::ZP6610, 2, false);
    EXPECT_EQ(c.readEnabled, false);
    EXPECT_EQ(c.mainWidth, 630);
    // On ZP6610 index 5 is answered with a move to index 0, and Read is enabled along with it, so
    // a Read switched off by index 2 does not stay off.
    c = RgTypeChange(ChipKind::ZP6610, 5, false);
    EXPECT_EQ(c.selectIndex, 0);
    EXPECT_EQ(c.readEnabled, true);
    c = RgTypeChange(ChipKind::ZP6610, 8, true);
    EXPECT_EQ(c.addressText, "0");
    c = RgTypeChange(ChipKind::ZP6620, 11, true);
    EXPECT_EQ(c.writeEnabled, false);
    EXPECT_EQ(c.mainWidth, 760);
    EXPECT_EQ(RgTypeChange(ChipKind::ZP6620, 10, false).writeEnabled, true);
    c = RgTypeChange(ChipKind::ZP6630, 0, true);
    EXPECT_TRUE(c.regTypeReset);
    EXPECT_EQ(c.regTypeVisible, true);
    EXPECT_EQ(c.mainWidth, 850);
    // Among these cases the register type box shows only for ZP6630 at index 0: a change to index
    // 1 hides it, and ZP6640 hides it even at index 0, with a width of 700 instead of 850.
    EXPECT_EQ(RgTypeChange(ChipKind::ZP6630, 1, false).regTypeVisible, false);
    EXPECT_EQ(RgTypeChange(ChipKind::ZP6640, 0, false).regTypeVisible, false);
    EXPECT_EQ(RgTypeChange(ChipKind::ZP6640, 0, false).mainWidth, 700);
}

TEST(SymbolText, FourDigitsAndBitOnThe8032FamiliesWithADSP) {
    // Address 0x20 in space 1, marked as a bit, bit 3. ZP6630 appends the bit after a dot, the
    // form its bit rows above accept as an address; ZP6620 leaves the bit out and pads to eight
    // digits.
    STRUCTREG bit{0x20, 1, 1, 3};
    EXPECT_EQ(SymbolAddressText(ChipKind::ZP6630, bit), "0020.3");
    EXPECT_EQ(SymbolAddressText(ChipKind::ZP6620, bit), "00000020");
}

}  // namespace
}  // namespace zep::regmem
