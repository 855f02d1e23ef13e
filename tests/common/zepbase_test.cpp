// Text, number and buffer helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/zepbase.h"
#include "platform/clock.h"
#include "support/params.h"
#include "support/test_clock.h"

namespace {

using zep::ByteBuffer;

// The request is for 16 bytes, yet 17 are checked: the slot keeps one zero byte past size(), which
// is what lets text() be read as a C string even when the block itself is full.
TEST(ByteBufferTest, AllocatesZeroedBlockWithTerminator) {
    ByteBuffer slot;
    EXPECT_TRUE(slot.empty());
    ASSERT_TRUE(zep::AllocZeroed(slot, 16));
    ASSERT_FALSE(slot.empty());
    EXPECT_EQ(slot.size(), 16u);
    for (std::size_t i = 0; i <= 16; ++i) EXPECT_EQ(slot[i], 0) << i;
    EXPECT_STREQ(slot.text(), "");
}

TEST(ByteBufferTest, FullSlotIsRefusedAndKeepsItsBlock) {
    ByteBuffer slot;
    ASSERT_TRUE(zep::AllocZeroed(slot, 4));
    // A non-zero mark in the block. If the refused call below cleared the old block and kept its
    // address, the pointer check alone would still pass; this byte would show it.
    slot[0] = 0xAB;
    const std::uint8_t* before = slot.data();
    EXPECT_FALSE(zep::AllocZeroed(slot, 100));
    EXPECT_EQ(slot.data(), before);
    EXPECT_EQ(slot.size(), 4u);
    EXPECT_EQ(slot[0], 0xAB);
}

TEST(ByteBufferTest, FreeReportsWhetherThereWasABlock) {
    ByteBuffer slot;
    EXPECT_EQ(zep::FreeBuffer(slot), 0);
    // A size of 0 still makes a real block: the terminator at index 0 can be read, the slot is no
    // longer empty, and the free below reports 1 for it.
    ASSERT_TRUE(zep::AllocZeroed(slot, 0));
    EXPECT_EQ(slot[0], 0);
    EXPECT_EQ(zep::FreeBuffer(slot), 1);
    EXPECT_TRUE(slot.empty());
    EXPECT_EQ(slot.size(), 0u);
    // Freeing leaves the slot empty, so a second free finds nothing and reports 0, and the slot
    // can be filled again, which a full one refuses.
    EXPECT_EQ(zep::FreeBuffer(slot), 0);
    EXPECT_TRUE(zep::AllocZeroed(slot, 3));
}

TEST(ByteBufferTest, ImpossibleSizeFailsWithoutThrowing) {
    ByteBuffer slot;
    // The largest size_t. One more byte for the terminator would wrap the sum to 0, so the size
    // has to be checked before it is added; the failure must come back as false, since an
    // exception would fail the test.
    EXPECT_FALSE(zep::AllocZeroed(slot, static_cast<std::size_t>(-1)));
    EXPECT_TRUE(slot.empty());
}

// One text and the number expected from it. Two suites share the type but expect different things
// of the same text: "1 2" is an error (0xFFFFFFFF) for ParseHexText and 0x12 for HexTextValue.
struct HexCase {
    const char* text;
    std::uint32_t value;
};
// googletest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of HexCase.
void PrintTo(const HexCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(c.text, zep::test::Hex{c.value});
}
// Names the instantiated tests. googletest wants names that are unique within a suite and made of
// letters, digits and underscores, so even "" and three blanks must come out as different names.
std::string hexCaseName(const ::testing::TestParamInfo<HexCase>& info) {
    return zep::test::textName(info.param.text);
}

class ParseHexTextTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(ParseHexTextTest, Converts) {
    EXPECT_EQ(zep::ParseHexText(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

// Blanks are dropped at the ends only, and one foreign character spoils the whole text. The value
// counts, not the number of digits: "0000000012" has ten and gives 0x12, while "123456789" needs
// more than 32 bits and fails. Failure is 0xFFFFFFFF, the same result as for the valid text
// "FFFFFFFF".
INSTANTIATE_TEST_SUITE_P(Cases, ParseHexTextTest,
                         ::testing::Values(HexCase{" 1a2B ", 0x1A2B}, HexCase{"1000", 0x1000},
                                           HexCase{"\t ff\r\n", 0xFF}, HexCase{"FFFFFFFF", 0xFFFFFFFF},
                                           HexCase{"0", 0}, HexCase{"0000000012", 0x12},
                                           HexCase{"0x10", 0xFFFFFFFF}, HexCase{"12G", 0xFFFFFFFF},
                                           HexCase{"", 0xFFFFFFFF}, HexCase{"   ", 0xFFFFFFFF},
                                           HexCase{"1 2", 0xFFFFFFFF}, HexCase{"-1", 0xFFFFFFFF},
                                           HexCase{"123456789", 0xFFFFFFFF}, HexCase{"$10", 0xFFFFFFFF}),
                         hexCaseName);

class HexTextValueTest : public ::testing::TestWithParam<HexCase> {};

// The lenient reader: characters that are no hex digits are skipped, so "5a,66" gives 0x5A66 and
// the x of "0x1F" does no harm. Each digit shifts the value by four bits, and of nine digits the
// first falls out at the top: "123456789" leaves 0x23456789.
TEST_P(HexTextValueTest, Accumulates) {
    EXPECT_EQ(zep::HexTextValue(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
    // Compared with the full value, not its low byte: for "aBcD" the result must be 0xABCD, so
    // callers get more than 8 bits from a longer text.
    EXPECT_EQ(zep::HexTextByte(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Cases, HexTextValueTest,
                         ::testing::Values(HexCase{"0x00ff", 0xFF}, HexCase{"0x1F", 0x1F},
                                           HexCase{"1 2", 0x12}, HexCase{"", 0}, HexCase{"xyz-+", 0},
                                           HexCase{"aBcD", 0xABCD}, HexCase{"123456789", 0x23456789},
                                           HexCase{"5a,66", 0x5A66}),
                         hexCaseName);

// Shared by the hexadecimal and the decimal pair readers. Both look at two characters at most, so
// "7fff" gives 0x7F and "0599" gives 5; a single character is the low digit ("f" is 15, not 240),
// and an empty text gives 0.
struct PairCase {
    const char* text;
    int value;
};
void PrintTo(const PairCase& c, std::ostream* os) { *os << zep::test::fieldsText(c.text, c.value); }
std::string pairCaseName(const ::testing::TestParamInfo<PairCase>& info) {
    return zep::test::textName(info.param.text);
}

class HexPairToByteTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(HexPairToByteTest, ReadsFirstTwoCharacters) {
    EXPECT_EQ(zep::HexPairToByte(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(Cases, HexPairToByteTest,
                         ::testing::Values(PairCase{"f", 15}, PairCase{"F0", 240}, PairCase{"7fff", 0x7F},
                                           PairCase{"", 0}, PairCase{"09", 9}, PairCase{"aB", 0xAB},
                                           PairCase{"ff", 255}),
                         pairCaseName);

class DecPairToNumberTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(DecPairToNumberTest, ReadsFirstTwoCharacters) {
    EXPECT_EQ(zep::DecPairToNumber(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(Cases, DecPairToNumberTest,
                         ::testing::Values(PairCase{"", 0}, PairCase{"7", 7}, PairCase{"42", 42},
                                           PairCase{"0599", 5}, PairCase{"99", 99}),
                         pairCaseName);

TEST(IsDecimalTextTest, OnlyDigits) {
    // An empty text holds no wrong character but no number either, so it must be refused
    // explicitly.
    EXPECT_FALSE(zep::IsDecimalText(""));
    EXPECT_TRUE(zep::IsDecimalText("0"));
    EXPECT_TRUE(zep::IsDecimalText("0123456789"));
    EXPECT_FALSE(zep::IsDecimalText("12a"));
    EXPECT_FALSE(zep::IsDecimalText(" 12"));
    EXPECT_FALSE(zep::IsDecimalText("-1"));
}

TEST(ByteToHexTest, TwoLowerCaseDigits) {
    EXPECT_EQ(zep::ByteToHex(0x5A), "5a");
    EXPECT_EQ(zep::ByteToHex(0x00), "00");
    EXPECT_EQ(zep::ByteToHex(0x0F), "0f");
    EXPECT_EQ(zep::ByteToHex(0xFF), "ff");
}

TEST(SplitLineTest, CutsCarriageReturnLineFeed) {
    char text[] = "first\r\nsecond\r\nthird";
    char* next = zep::SplitLine(text);
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(text, "first");
    // "first" takes indexes 0 to 4, the carriage return 5 and the line feed 6, so the next line
    // starts at 7. The cut is made in place, which is why the text is a writable array.
    EXPECT_EQ(next, text + 7);
    char* after = zep::SplitLine(next);
    ASSERT_NE(after, nullptr);
    EXPECT_STREQ(next, "second");
    EXPECT_STREQ(after, "third");
    // The last piece has no line end, so null comes back although "third" is still there: a loop
    // over lines has to handle the current piece before it stops on null.
    EXPECT_EQ(zep::SplitLine(after), nullptr);
}

TEST(SplitLineTest, WithoutCarriageReturnLeavesTextAlone) {
    char text[] = "no line end\n here";
    // sizeof takes in the terminator, so the comparison covers the whole array. The text holds a
    // line feed without a carriage return, which does not count as a line end.
    const std::string before(text, sizeof text);
    EXPECT_EQ(zep::SplitLine(text), nullptr);
    EXPECT_EQ(std::string(text, sizeof text), before);
    EXPECT_EQ(zep::SplitLine(nullptr), nullptr);
}

TEST(SplitLineTest, NeverRunsPastTheTextNorEatsACharacter) {
    // Guard bytes after the terminator must stay as they are.
    char tail[] = {'a', 'b', '\r', '\0', 'G', 'G'};
    char* next = zep::SplitLine(tail);
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(tail, "ab");
    // The carriage return at index 2 is the last character, so the next line is the terminator at
    // index 3. Skipping two characters blindly would give index 4, inside the guard bytes.
    EXPECT_EQ(next, tail + 3);
    EXPECT_STREQ(next, "");
    EXPECT_EQ(tail[4], 'G');

    char lone[] = "one\rtwo";
    next = zep::SplitLine(lone);
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(lone, "one");
    // Only a line feed is swallowed after the carriage return; here a t follows it and must
    // survive.
    EXPECT_STREQ(next, "two");
}

// count is the number of slots offered, not the number of fields in the line, and complete is the
// result expected when the line is cut into that many slots.
struct FieldsCase {
    const char* line;
    int count;
    bool complete;
    std::vector<std::string> fields;
};
void PrintTo(const FieldsCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(c.line, c.count, c.complete, c.fields);
}

class SplitFieldsTest : public ::testing::TestWithParam<FieldsCase> {};

TEST_P(SplitFieldsTest, CutsAtCommas) {
    const FieldsCase& c = GetParam();
    // SplitFields writes into the line, so it gets a writable copy, terminator included.
    std::vector<char> line(c.line, c.line + std::strlen(c.line) + 1);
    // One slot more than the call is told about. It holds a known pointer, and any write beyond
    // count would replace it.
    std::vector<char*> slots(static_cast<std::size_t>(c.count) + 1, nullptr);
    char guard[] = "guard";
    slots.back() = guard;
    EXPECT_EQ(zep::SplitFields(line.data(), slots.data(), c.count), c.complete) << c.line;
    for (int i = 0; i < c.count; ++i) {
        // Slots for which the line has no field must still point at an empty text. The assert
        // stops here because building a std::string from null is undefined.
        ASSERT_NE(slots[i], nullptr) << i;
        EXPECT_EQ(std::string(slots[i]), c.fields[static_cast<std::size_t>(i)]) << c.line << " field " << i;
    }
    EXPECT_EQ(slots.back(), guard);
}

// A field ends at the first blank inside it, so "2 x" gives "2". Too few fields give false with
// the remaining slots empty; surplus fields are ignored and the result is still true.
INSTANTIATE_TEST_SUITE_P(Cases, SplitFieldsTest,
                         ::testing::Values(FieldsCase{" 1f, 2 x,3", 3, true, {"1f", "2", "3"}},
                                           FieldsCase{" 1f, 2 x,3", 4, false, {"1f", "2", "3", ""}},
                                           FieldsCase{"a,b,c,d", 2, true, {"a", "b"}},
                                           FieldsCase{"a,,c", 3, true, {"a", "", "c"}},
                                           FieldsCase{"", 1, true, {""}}, FieldsCase{"", 2, false, {"", ""}},
                                           FieldsCase{"\tname ,  0x20 ,7", 3, true, {"name", "0x20", "7"}}),
                         [](const auto& info) {
                             // The same line appears with different slot counts, so the count goes
                             // into the name to keep the names unique.
                             return zep::test::textName(info.param.line) + "_Into" +
                                    std::to_string(info.param.count);
                         });

TEST(SplitFieldsTest, RefusesNoSlots) {
    char line[] = "a,b";
    EXPECT_FALSE(zep::SplitFields(line, nullptr, 2));
    char* slot = nullptr;
    EXPECT_FALSE(zep::SplitFields(line, &slot, 0));
}

TEST(SwapWordBytesTest, ReversesEveryWholeGroupOnly) {
    const std::uint8_t src[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::uint8_t dst[10];
    std::memset(dst, 0xEE, sizeof dst);
    zep::SwapWordBytes(src, dst, 10);
    // Ten bytes hold two whole groups of four. The two left over are not even copied, so the 0xEE
    // fill shows through at the end.
    const std::uint8_t expected[] = {3, 2, 1, 0, 7, 6, 5, 4, 0xEE, 0xEE};
    EXPECT_EQ(0, std::memcmp(dst, expected, sizeof dst));

    std::uint8_t inPlace[] = {0x11, 0x22, 0x33, 0x44, 0x55};
    // Source and destination may be the same buffer. Reversing it byte by byte without holding the
    // group first would overwrite bytes still to be read.
    zep::SwapWordBytes(inPlace, inPlace, 5);
    const std::uint8_t swapped[] = {0x44, 0x33, 0x22, 0x11, 0x55};
    EXPECT_EQ(0, std::memcmp(inPlace, swapped, sizeof inPlace));
}

TEST(SumAndCompareTest, Sum16WrapsAndAllBytesEqualHandlesEmpty) {
    std::vector<std::uint8_t> bytes(300, 0xFF);  // 76500 = 0x12AD4
    EXPECT_EQ(zep::Sum16(bytes.data(), bytes.size()), 0x2AD4);
    EXPECT_EQ(zep::Sum16(bytes.data(), 0), 0);
    EXPECT_TRUE(zep::AllBytesEqual(bytes.data(), bytes.size(), 0xFF));
    EXPECT_TRUE(zep::AllBytesEqual(bytes.data(), 0, 0x00));
    bytes[299] = 0xFE;
    EXPECT_FALSE(zep::AllBytesEqual(bytes.data(), bytes.size(), 0xFF));
    EXPECT_TRUE(zep::AllBytesEqual(bytes.data(), 299, 0xFF));
}

// A multiple of 0 returns the value unchanged instead of dividing by zero, and 0xFFFFFFFF rounded
// to 0x10000 gives 0x100000000, which needs the 64-bit type.
TEST(RoundUpToTest, SmallestMultipleNotBelow) {
    struct {
        std::uint64_t a, b, r;
    } cases[] = {{0, 4, 0},
                 {1, 4, 4},
                 {4, 4, 4},
                 {5, 4, 8},
                 {0x10001, 0x10000, 0x20000},
                 {7, 1, 7},
                 {7, 0, 7},
                 {0xFFFFFFFF, 0x10000, 0x100000000}};
    for (const auto& c : cases) EXPECT_EQ(zep::RoundUpTo(c.a, c.b), c.r) << c.a << " " << c.b;
}

TEST(SpinDelayTest, GoesThroughTheClock) {
    zep::test::RecordingClock rec;
    // The clock is global and the recorder lives on this stack frame, so the previous clock is put
    // back before the test ends.
    zep::Clock* previous = zep::setClock(&rec);
    zep::SpinDelay(10);
    zep::SpinDelay(0);
    zep::SpinDelay(0xFFFFFFFF);
    zep::setClock(previous);
    // One unit of delay is ten on the clock, so 10 becomes 100. The largest argument stays at the
    // maximum; plain 32-bit multiplication would wrap to 0xFFFFFFF6.
    EXPECT_EQ(rec.spun, (std::vector<std::uint32_t>{100, 0, 0xFFFFFFFF}));
}

}  // namespace

// The shared text helpers the link, the Log and Note windows and the command line use.
TEST(SharedTextHelpers, TrimsHexTextsAndStrictDigits) {
    EXPECT_EQ(zep::TrimBlanks(" \t a b \r\n"), "a b");
    EXPECT_EQ(zep::TrimBlanks("\x01x\x01"), "\x01x\x01") << "control characters are not blanks";
    EXPECT_EQ(zep::TrimControls("\x01 x y\x1f "), "x y");
    EXPECT_EQ(zep::TrimControls("   "), "");

    const std::uint8_t b[] = {0x5A, 0x01, 0xF0};
    EXPECT_EQ(zep::HexBytesText(b, 3, false, ", "), "5a, 01, f0");
    // The last argument follows every byte, the final one too, unlike the separator above, which
    // stands only between bytes.
    EXPECT_EQ(zep::HexBytesText(b, 3, true, {}, " "), "5A 01 F0 ");
    EXPECT_EQ(zep::HexBytesText(b, 0, true, ", "), "");
    // The width is a minimum: a value that needs more digits is not cut, a shorter one is filled
    // with zeros.
    EXPECT_EQ(zep::HexText(0xABCDEF, 2), "ABCDEF");
    EXPECT_EQ(zep::HexText(0x12, 8), "00000012");

    // The result comes through v and success through the return value, so unlike ParseHexText this
    // parser can tell FFFFFFFF from a failure. The 7 shows whether a failed call wrote to v.
    std::uint32_t v = 7;
    EXPECT_TRUE(zep::ParseHexDigits("FFFFFFFF", v));
    EXPECT_EQ(v, 0xFFFFFFFFu) << "all ones is a value, not an error";
    EXPECT_TRUE(zep::ParseHexDigits("000000012", v));
    EXPECT_EQ(v, 0x12u);
    for (const char* bad : {"", "100000000", "0x12", "1 2", "g"}) {
        v = 7;
        EXPECT_FALSE(zep::ParseHexDigits(bad, v)) << bad;
        EXPECT_EQ(v, 7u) << "untouched";
    }
}
