// The map loader: both formats, the line and token rules, the patterns, duplicates
// and the messages, on small maps written here.
#include "regmem/mapfile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/params.h"
#include "support/tempdir.h"

namespace {

using zep::regmem::LoadMapFile;
using zep::regmem::MapFormat;
using zep::regmem::MapLoadResult;
using zep::regmem::ParseMapText;
using zep::regmem::STRUCTREG;
using Outcome = MapLoadResult::Outcome;
using zep::test::TempDir;

// Expected values and loaded symbols share this shape, so a test can write its table as a brace
// list. The inner braces are address, space, isBit and bitNumber: {0x21, 1, 1, 7} is bit 7 of byte
// 0x21 in space 1. In the cases below X gives space 0, I, D, B and the RISC map give 1, and a
// value of no known class gives 255.
struct Sym {
    std::string name;
    STRUCTREG reg;
};

// Reads the table by index, so both its order and repeated names reach the comparison.
std::vector<Sym> symbols(const MapLoadResult& r) {
    std::vector<Sym> out;
    for (std::size_t i = 0; i < r.table.size(); ++i) out.push_back({r.table.name(i), r.table.reg(i)});
    return out;
}

// Compares position by position, so a table with the right symbols in another order fails. The
// fatal check leaves this helper but not its caller; the test goes on to its next check.
void expectSymbols(const MapLoadResult& r, const std::vector<Sym>& want) {
    const std::vector<Sym> got = symbols(r);
    // The loop runs to want.size() and indexes got with the same i, so unequal sizes have to end
    // the helper here.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].reg.address, want[i].reg.address);
        EXPECT_EQ(got[i].reg.space, want[i].reg.space);
        EXPECT_EQ(got[i].reg.isBit, want[i].reg.isBit);
        EXPECT_EQ(got[i].reg.bitNumber, want[i].reg.bitNumber);
    }
}

// The second line carries the keyword that makes the text an M51 listing. A case's line is read
// because it is put after that keyword.
const std::string kM51Head = "LISTING\nSYMBOL TABLE OF MODULE:  fw (MAIN)\n";

// ---- 8032 listing: one line each ---------------------------------------------------

struct M51Case {
    // Becomes the end of the test's name through the lambda at the instantiation, so it must be
    // unique in the suite and hold just letters, digits and underscores.
    const char* label;
    std::string line;
    // Empty when the line is passed over; the load still ends as Loaded then.
    std::vector<Sym> want;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// M51Case. It prints a failing case as readable fields.
void PrintTo(const M51Case& c, std::ostream* os) {
    std::string want;
    for (const Sym& s : c.want)
        want += (want.empty() ? "" : " ") + s.name + "@" +
                zep::test::fieldText(zep::test::Hex{s.reg.address}) + " space " +
                std::to_string(s.reg.space) + (s.reg.isBit ? " bit " + std::to_string(s.reg.bitNumber) : "");
    *os << zep::test::fieldsText(c.label, c.line, want);
}

class M51Line : public testing::TestWithParam<M51Case> {};

TEST_P(M51Line, GivesItsSymbol) {
    // The closing line feed matters: a last line without one is not read, and every case would
    // give an empty table.
    const MapLoadResult r = ParseMapText(kM51Head + GetParam().line + "\n");
    EXPECT_EQ(r.outcome, Outcome::Loaded);
    EXPECT_EQ(r.format, MapFormat::M51);
    EXPECT_FALSE(r.message);
    expectSymbols(r, GetParam().want);
}

// A PUBLIC line gives a symbol for each class tried here but C, while a SYMBOL line gives one just
// for a bit numbered 0 to 7. With a two-character class the digits start one place later: X1:1234H
// gives 0x1234. X:04G0H still has the shape of an X value, so it keeps space 0, but its digits do
// not convert and the address becomes 0xFFFFFFFF.
INSTANTIATE_TEST_SUITE_P(
    Lines, M51Line,
    testing::Values(
        M51Case{"Xdata", "  X:0400H         PUBLIC        buf", {{"buf", {0x400, 0, 0, 0}}}},
        M51Case{"XdataTwoCharClass", "  X1:1234H PUBLIC big", {{"big", {0x1234, 0, 0, 0}}}},
        M51Case{"Idata", "  I:0081H PUBLIC stack", {{"stack", {0x81, 1, 0, 0}}}},
        M51Case{"DataSegment", "  D:0008H         SEGMENT       ?DT?MAIN", {{"?DT?MAIN", {0x08, 1, 0, 0}}}},
        M51Case{"PublicBit", "  B:0021H.7 PUBLIC fgDone", {{"fgDone", {0x21, 1, 1, 7}}}},
        M51Case{"LocalBit", "  B:0020H.3         SYMBOL        flag", {{"flag", {0x20, 1, 1, 3}}}},
        // The digits of a bit with a two-character class sit where the byte form has
        // them; they give the byte's address, not all ones.
        M51Case{"BitTwoCharClass", "  B0:0020H.3 PUBLIC bank", {{"bank", {0x20, 1, 1, 3}}}},
        M51Case{"OtherClassNoSpace", "  N:0010H PUBLIC number", {{"number", {0x10, 255, 0, 0}}}},
        M51Case{"ShortValueFirstFour", "  12AB PUBLIC raw", {{"raw", {0x12AB, 255, 0, 0}}}},
        M51Case{"NotHexAllOnes", "  X:04G0H PUBLIC bad", {{"bad", {0xFFFFFFFF, 0, 0, 0}}}},
        M51Case{"CodePublic", "  C:0100H         PUBLIC        main", {}},
        M51Case{"CodeTwoCharClass", "  C1:0100H PUBLIC banked", {}},
        M51Case{"LocalNotBit", "  D:0007H         SYMBOL        i", {}},
        M51Case{"LocalXdata", "  X:0400H SYMBOL local", {}},
        M51Case{"ModuleLine", "  -------         MODULE        MAIN", {}},
        M51Case{"PublicWithoutSpaces", "X:0400H\tPUBLIC\tbuf", {}},
        M51Case{"NoName", "  X:0400H PUBLIC ", {}}, M51Case{"BitNotADigit", "  B:0020H.x SYMBOL junk", {}},
        M51Case{"BitAboveSeven", "  B:0020H.8 PUBLIC junk", {}},
        // A tab does not end a token: the value here is "X:0400H\tX" and matches nothing.
        M51Case{"TabInsideToken", "  X:0400H\tX PUBLIC tabbed", {{"tabbed", {0xFFFFFFFF, 255, 0, 0}}}}),
    [](const auto& info) { return info.param.label; });

// Follows one listing through two modules with mixed line ends. The line before the keyword and
// the code symbol give nothing, and the first record of a name wins: count stays at 0x400,
// although 0x500 and bit 0x22.5 come later under the same name.
TEST(M51, WholeListingKeepsOrderAndSkipsRepeatedNames) {
    const std::string text =
        "LINK MAP OF MODULE:  fw (MAIN)\n"
        "  X:0100H PUBLIC beforeKeyword\n"
        "SYMBOL TABLE OF MODULE:  fw (MAIN)\r\n"
        "  -------         MODULE        MAIN\r\n"
        "  X:0400H         PUBLIC        count\r\n"
        "  B:0020H.1       SYMBOL        busy\r\n"
        "  C:0200H         PUBLIC        MainInit\r\n"
        "SYMBOL TABLE OF MODULE:  fw (NAV)\r\n"
        "  X:0500H         PUBLIC        count\r\n"  // the same public name again
        "  B:0022H.4       SYMBOL        busy\r\n"   // and the same local bit
        "  B:0022H.5       PUBLIC        count\r\n"  // a public bit of a name known
        "  D:0010H         PUBLIC        navState\r\n"
        "  X:0600H         PUBLIC        unterminated";  // no line feed: not read
    const MapLoadResult r = ParseMapText(text);
    EXPECT_EQ(r.outcome, Outcome::Loaded);
    expectSymbols(r, {{"count", {0x400, 0, 0, 0}}, {"busy", {0x20, 1, 1, 1}}, {"navState", {0x10, 1, 0, 0}}});
    // find gives the position in the table, so 0 is a hit and a miss has to be told by -1.
    EXPECT_EQ(r.table.find("count"), 0);
    EXPECT_EQ(r.table.find("MainInit"), -1);
}

// ---- RISC map ------------------------------------------------------------------------

const std::string kRiscHead =
    "    Local Symbols\n"
    "    _local                                   0x00000010   Data           4  a.o(.bss)\n"
    "    Global Symbols\n"
    "    Symbol Name                              Value     Ov Type        Size  Object(Section)\n";

// A symbol needs a name that starts with an underscore and the word Data with a space on both
// sides. So main and gTable drop out by name, _wNoData by its type DataX, and _local because it
// stands before the Global Symbols line. The value may be decimal, as in 4660.
TEST(RiscMap, DataLinesWithAnUnderscoreNameGiveSymbolsInFileOrder) {
    const std::string text =
        kRiscHead +
        "    main                                     0x00008001   Thumb Code   180  main.o(.text)\n"
        "    _pbShareMem                              0x00120040   Data           4  share.o(.data)\n"
        "    gTable                                   0x00140000   Data         256  osd.o(.data)\n"
        "    _bCount                                  4660   Data           1  a.o(.data)\n"
        "    _bIRKey0                                 0x00120044   Data           4  ir.o(.data)\n"
        "    _bIRKey0                                 0x00120080   Data           4  ir2.o(.data)\n"
        "    _wNoData                                 0x00000100   DataX          2  a.o\n"
        "    _top                                     0xFFFFFFFC   Data           4  a.o\n";
    const MapLoadResult r = ParseMapText(text);
    EXPECT_EQ(r.outcome, Outcome::Loaded);
    EXPECT_EQ(r.format, MapFormat::Risc);
    // Unlike the M51 listing, a repeated name is kept here: both _bIRKey0 records stay, at
    // positions 2 and 3, and a search by name gives 2.
    expectSymbols(r, {{"_pbShareMem", {0x120040, 1, 0, 0}},
                      {"_bCount", {4660, 1, 0, 0}},
                      {"_bIRKey0", {0x120044, 1, 0, 0}},
                      {"_bIRKey0", {0x120080, 1, 0, 0}},
                      {"_top", {0xFFFFFFFC, 1, 0, 0}}});
    EXPECT_EQ(r.table.find("_bIRKey0"), 1 + 1);  // the first of the two
}

TEST(RiscMap, EndsAtTheMemoryMapOrAtTheLastLineFeed) {
    // The Memory Map line closes the symbol part, so _b after it is not taken although its line is
    // well formed.
    const std::string withMemoryMap = kRiscHead +
                                      "    _a 0x10 Data 4 a.o\n"
                                      "Memory Map of the image\n"
                                      "    _b 0x20 Data 4 b.o\n";
    expectSymbols(ParseMapText(withMemoryMap), {{"_a", {0x10, 1, 0, 0}}});

    // The last line lacks its line feed and is dropped, the same rule as for the M51 listing.
    const std::string lastLineOpen = kRiscHead + "    _a 0x10 Data 4 a.o\n    _b 0x20 Data 4 b.o";
    expectSymbols(ParseMapText(lastLineOpen), {{"_a", {0x10, 1, 0, 0}}});
}

// A value that does not convert ends the load at that line. What was read before it stays in the
// table, so _a is there, while _c is missing although its own line is good.
TEST(RiscMap, AValueThatIsNotANumberStopsWithTheConversionMessage) {
    const std::string text = kRiscHead +
                             "    _a 0x10 Data 4 a.o\n"
                             "    _b 0x1G Data 4 b.o\n"
                             "    _c 0x30 Data 4 c.o\n";
    const MapLoadResult r = ParseMapText(text);
    EXPECT_EQ(r.outcome, Outcome::BadValue);
    // Fatal because the next lines dereference the message.
    ASSERT_TRUE(r.message);
    EXPECT_EQ(r.message->text, "'0x1G' is not a valid integer value");
    EXPECT_EQ(r.message->caption, "Error");
    expectSymbols(r, {{"_a", {0x10, 1, 0, 0}}});
}

// ---- Line ends and long lines ------------------------------------------------------

TEST(MapLines, LineFeedOnlyAndCrLfGiveTheSameTable) {
    const std::string lf = kM51Head + "  X:0400H PUBLIC buf\n  B:0020H.3 SYMBOL fl\n";
    std::string crlf;
    // Builds the second text from the first, so the two differ in nothing but their line ends. The
    // name is the last token of an M51 line; a carriage return left on it would make "buf" compare
    // unequal.
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::vector<Sym> want = {{"buf", {0x400, 0, 0, 0}}, {"fl", {0x20, 1, 1, 3}}};
    expectSymbols(ParseMapText(lf), want);
    expectSymbols(ParseMapText(crlf), want);

    // Both kinds of line end in one text: each line is ended on its own, not by a style found once
    // for the file.
    const std::string risc = "Global Symbols\n    _ab 0x10 Data 4 a.o\n    _cd 0x20 Data 4 b.o\r\n";
    expectSymbols(ParseMapText(risc), {{"_ab", {0x10, 1, 0, 0}}, {"_cd", {0x20, 1, 0, 0}}});
}

TEST(MapLines, ALongLineIsCutAt254AndSkippedOnlyWhenTheCutSplitsItsSymbol) {
    const std::string pad(300, 'p');
    // Name and value well inside, a long object path after: the symbol stays.
    const std::string longTail = "    _keep 0x40 Data 4 " + pad + ".o(.data)\n";
    // A name of 260 characters: " Data " is beyond the cut, the line is not a symbol line.
    const std::string longName = "    _" + std::string(259, 'n') + " 0x50 Data 4 a.o\n";
    const MapLoadResult r = ParseMapText("Global Symbols\n" + longTail + longName);
    EXPECT_EQ(r.outcome, Outcome::Loaded);
    expectSymbols(r, {{"_keep", {0x40, 1, 0, 0}}});
    // Counts each line that was cut, also the one whose symbol survived. longLinesSkipped, checked
    // further down, counts a line lost to the cut.
    EXPECT_EQ(r.longLines, 2u);

    // .M51: a name that ends exactly at character 254, followed by a space, is whole;
    // one that goes on past it is split and the line skipped.
    const std::string head = "  X:0400H PUBLIC ";  // 17 characters
    // 254 - 17 leaves 237 characters, so the name's last character is the last one kept.
    const std::string whole(254 - head.size(), 'w');
    // Cut at 254, the second line would show the same 237 letters as the first, and the rule for
    // repeated names would drop it anyway. The table alone therefore cannot tell a skipped line
    // from a shortened name; the count below does.
    const std::string m51 = kM51Head + head + whole + " more\n" + head + whole + "xyz\n";
    const MapLoadResult m = ParseMapText(m51);
    expectSymbols(m, {{whole, {0x400, 0, 0, 0}}});
    EXPECT_EQ(m.longLinesSkipped, 1u);
}

// ---- Formats, messages, files -------------------------------------------------------

TEST(MapText, TheFirstKeywordDecidesAndNeitherGivesTheKeywordMessage) {
    // Global Symbols makes this a RISC map although the M51 keyword stands earlier in the text,
    // and the M51 line gives no symbol.
    const MapLoadResult both =
        ParseMapText("SYMBOL TABLE OF MODULE\n  X:0400H PUBLIC x\nGlobal Symbols\n    _r 0x10 Data 4 a.o\n");
    EXPECT_EQ(both.format, MapFormat::Risc);
    expectSymbols(both, {{"_r", {0x10, 1, 0, 0}}});

    // The near miss lacks the final s of the keyword. The last text needs its explicit length of
    // 22 (6 + 1 + 14 + 1), since a plain literal would end at the NUL; the keyword after the NUL
    // is not found.
    const std::string texts[] = {"", "just text\n", "Global Symbol\n",
                                 std::string("SYMBOL\0Global Symbols\n", 22)};
    for (const std::string& text : texts) {
        const MapLoadResult r = ParseMapText(text);
        EXPECT_EQ(r.outcome, Outcome::NoKeywords);
        EXPECT_TRUE(r.table.empty());
        ASSERT_TRUE(r.message);
        EXPECT_EQ(r.message->text, "error:can't read out the keywords");
        EXPECT_EQ(r.message->caption, "Error");
    }
}

TEST(MapFile, LoadsAFileAndReportsOneThatCannotBeRead) {
    TempDir dir;
    const std::string path = dir.file("map.txt");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loader opens it.
    std::ofstream(path) << "Global Symbols\n    _v 0x00120044 Data 4 a.o\n";
    const MapLoadResult r = LoadMapFile(path);
    EXPECT_EQ(r.outcome, Outcome::Loaded);
    expectSymbols(r, {{"_v", {0x120044, 1, 0, 0}}});

    // A missing file and a folder end in the same outcome with the same text, and with an empty
    // caption where the other load messages have "Error".
    for (const std::string& bad : {dir.file("missing.M51"), dir.path()}) {
        const MapLoadResult f = LoadMapFile(bad);
        EXPECT_EQ(f.outcome, Outcome::ReadFailed);
        EXPECT_TRUE(f.table.empty());
        ASSERT_TRUE(f.message);
        EXPECT_EQ(f.message->text, "Error : Failed to allocate memory !");
        EXPECT_EQ(f.message->caption, "");
    }
}

// ---- Patterns and the integer conversion -----------------------------------------

TEST(MapRules, Patterns) {
    struct Case {
        const char* pattern;
        const char* token;
        bool match;
    };
    const Case cases[] = {
        {"X:????H", "X:0400H", true},
        {"X:????H", "X:400H", false},
        {"X:????H", "X:00400H", false},
        {"B:????H.?", "B:0020H.3", true},
        {"B:????H.?", "B:0020H", false},
        {"_*", "_", true},
        {"_*", "_bIRKey0", true},
        {"_*", "b_", false},
        {"_*", "", false},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"*", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zep::regmem::MatchPattern(c.pattern, c.token), c.match) << c.pattern << " " << c.token;
}

TEST(MapRules, TextToInteger) {
    using zep::regmem::TextToInteger;
    // Hexadecimal, after 0x, 0X or $, may fill all 32 bits, but a decimal number has to fit a
    // signed 32-bit integer: 2147483647 converts and 2147483648 does not. A minus sign gives the
    // two's complement, so -1 is 0xFFFFFFFF.
    EXPECT_EQ(TextToInteger("0x00120040"), 0x120040u);
    EXPECT_EQ(TextToInteger("0XFFFFFFFF"), 0xFFFFFFFFu);
    EXPECT_EQ(TextToInteger("$1F"), 0x1Fu);
    EXPECT_EQ(TextToInteger("4660"), 4660u);
    EXPECT_EQ(TextToInteger("-1"), 0xFFFFFFFFu);
    EXPECT_EQ(TextToInteger("+2147483647"), 0x7FFFFFFFu);
    // Refused are a prefix or sign without digits, a stray character, a value out of range and a
    // space on either side; nothing is trimmed or converted in part.
    for (const char* bad : {"", "0x", "-", "12a", "0x1G", "2147483648", "0x100000000", " 1", "1 "})
        EXPECT_FALSE(TextToInteger(bad)) << bad;
}

}  // namespace
