// Request bytes of every chip kind and code, the carriage and its pacing, the other
// target commands and the transparent hexadecimal text.
#include <gtest/gtest.h>

#include "link/requests.h"
#include "link_fixture.h"
#include "support/params.h"

namespace zep::link::test {
namespace {

// A = 11223344 (A3..A0), D = AABBCCDD (D3..D0); the ZP6610 word address W = 04488CD1.
constexpr std::uint32_t A = 0x11223344, D = 0xAABBCCDD;

// Data and address are missing from the row because the test below passes D and A to each case.
// The expected bytes therefore show which bytes of the two constants a command uses, and in what
// order.
struct RequestCase {
    int kind;  // chip kind number
    int code;
    bool write;
    // Picks between two forms of the same code. Kind 1 code 6 read gives 0B 33 44 when dotted,
    // with two address bytes, and 08 22 33 44 when not, with three.
    bool dotted;
    // Nonzero only in the rows for codes 71 and 72. Where the family has the command it becomes
    // the second byte: selector 5 gives 48 05 44 00.
    int selector;
    const char* bytes;  // "" = nothing sent
};

// GoogleTest finds this operator through the argument's namespace, so it has to stay in the same
// namespace as RequestCase. Without it a failing case would be printed as raw object bytes.
std::ostream& operator<<(std::ostream& os, const RequestCase& c) {
    return os << "kind " << c.kind << " code " << c.code << (c.write ? " write" : " read")
              << (c.dotted ? " dotted" : "") << " selector " << c.selector << " bytes \"" << c.bytes << '"';
}
// "Code72ReadSelector5": the family is the instantiation's name.
std::string requestName(const ::testing::TestParamInfo<RequestCase>& info) {
    const RequestCase& c = info.param;
    // GoogleTest wants names of letters and digits that are unique within one instantiation. The
    // kind can be left out because each instantiation holds a single kind; two rows with the same
    // code, direction, dotted flag and selector would clash. {1, 6, true, true, 0} becomes
    // Code6WriteDotted.
    return "Code" + std::to_string(c.code) + (c.write ? "Write" : "Read") + (c.dotted ? "Dotted" : "") +
           (c.selector != 0 ? "Selector" + std::to_string(c.selector) : "");
}

// The lookup result is dereferenced unchecked, so tables may use only numbers that have a family,
// here 1 to 4. For 0 and 5 FamilyOfKindNumber returns null.
ChipKind kindOf(int number) { return FamilyOfKindNumber(number)->kind; }

class RequestBytes : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestBytes, MatchTheFamilyTable) {
    const RequestCase& c = GetParam();
    // Compares the bare request, before any carriage is added. Kind 1 code 3 write takes the low
    // address byte 44 and the low two data bytes, high one first: 82 44 CC DD.
    EXPECT_EQ(hexOf(BuildRegisterRequest(kindOf(c.kind), c.write, c.code, D, A, c.dotted, c.selector)),
              c.bytes);
}

// For codes 0 to 9 the write opcode is the read opcode plus 80 hex, as in 03 and 83. Code 10
// breaks the pattern with 11 and 8F, so opcodes can't be derived from each other. Code 20 writes
// an address without data, and code 240 sends two fixed bytes that use neither A nor D.
INSTANTIATE_TEST_SUITE_P(
    ZP6620, RequestBytes,
    ::testing::Values(
        RequestCase{1, 0, false, false, 0, "00 33 44"}, RequestCase{1, 0, true, false, 0, "80 33 44 DD"},
        RequestCase{1, 1, false, false, 0, "03 44"}, RequestCase{1, 1, true, false, 0, "83 44 DD"},
        RequestCase{1, 2, false, false, 0, "01 44"}, RequestCase{1, 2, true, false, 0, "81 44 DD"},
        RequestCase{1, 3, false, false, 0, "02 44"}, RequestCase{1, 3, true, false, 0, "82 44 CC DD"},
        RequestCase{1, 4, false, false, 0, "04 11 22 33 44"},
        RequestCase{1, 4, true, false, 0, "84 11 22 33 44 AA BB CC DD"},
        RequestCase{1, 5, false, false, 0, "05 11 22 33 44"},
        RequestCase{1, 5, true, false, 0, "85 11 22 33 44 AA BB CC DD"},
        RequestCase{1, 6, false, true, 0, "0B 33 44"}, RequestCase{1, 6, true, true, 0, "8B 33 44 DD"},
        RequestCase{1, 6, false, false, 0, "08 22 33 44"},
        RequestCase{1, 6, true, false, 0, "88 22 33 44 DD"},
        RequestCase{1, 7, false, false, 0, "09 22 33 44"},
        RequestCase{1, 7, true, false, 0, "89 22 33 44 AA BB CC DD"},
        RequestCase{1, 8, false, false, 0, "0D 44"}, RequestCase{1, 8, true, false, 0, "8D 44 DD"},
        RequestCase{1, 9, false, false, 0, "0E 44"}, RequestCase{1, 9, true, false, 0, "8E 44 DD"},
        RequestCase{1, 10, false, false, 0, "11 44"}, RequestCase{1, 10, true, false, 0, "8F 44 DD"},
        RequestCase{1, 11, false, false, 0, "10 44"}, RequestCase{1, 11, true, false, 0, ""},
        RequestCase{1, 12, false, false, 0, "0F 44"}, RequestCase{1, 12, true, false, 0, ""},
        RequestCase{1, 20, false, false, 0, ""}, RequestCase{1, 20, true, false, 0, "8C 11 22 33 44"},
        RequestCase{1, 240, false, false, 0, "12 1A"}, RequestCase{1, 240, true, false, 0, ""},
        RequestCase{1, 13, false, false, 0, ""}, RequestCase{1, 25, true, false, 0, ""}),
    requestName);

// Most commands here open with a four-byte opcode. Codes 0 and 1 send the address divided by four,
// 11223344 becoming 04488CD1, while the other long commands send it unchanged. Codes 6 and 10 have
// one-byte opcodes and shorter addresses. Code 17 exists only as a read, yet carries all four data
// bytes.
INSTANTIATE_TEST_SUITE_P(
    ZP6610, RequestBytes,
    ::testing::Values(RequestCase{2, 0, false, false, 0, "00 00 00 00 04 48 8C D1"},
                      RequestCase{2, 0, true, false, 0, "00 00 00 01 04 48 8C D1 AA BB CC DD"},
                      RequestCase{2, 1, false, false, 0, "00 00 00 0D 04 48 8C D1"},
                      RequestCase{2, 1, true, false, 0, "00 00 00 0C 04 48 8C D1 AA BB CC DD"},
                      RequestCase{2, 2, false, false, 0, ""},
                      RequestCase{2, 2, true, false, 0, "00 00 00 0A 11 22 33 44 AA BB CC DD"},
                      RequestCase{2, 3, false, false, 0, ""}, RequestCase{2, 3, true, false, 0, ""},
                      RequestCase{2, 4, true, false, 0, ""}, RequestCase{2, 5, false, false, 0, ""},
                      RequestCase{2, 7, true, false, 0, ""}, RequestCase{2, 6, false, false, 0, ""},
                      RequestCase{2, 6, true, true, 0, "13 33 44 DD"},
                      RequestCase{2, 6, true, false, 0, "15 22 33 44 DD"},
                      RequestCase{2, 8, false, false, 0, "00 00 00 0E 11 22 33 44"},
                      RequestCase{2, 8, true, false, 0, "00 00 00 0F 11 22 33 44"},
                      RequestCase{2, 9, false, false, 0, "00 00 00 10 11 22 33 44"},
                      RequestCase{2, 9, true, false, 0, "00 00 00 11 11 22 33 44 AA BB CC DD"},
                      RequestCase{2, 10, false, true, 0, "12 33 44"},
                      RequestCase{2, 10, false, false, 0, "14 22 33 44"},
                      RequestCase{2, 10, true, false, 0, ""},
                      RequestCase{2, 17, false, false, 0, "00 00 00 09 11 22 33 44 AA BB CC DD"},
                      RequestCase{2, 17, true, false, 0, ""}, RequestCase{2, 240, false, false, 0, ""}),
    requestName);

// Codes 0..9 and 25 are common to ZP6630 and ZP6640.
std::vector<RequestCase> commonTo(int kind) {
    // The kind is filled in by the caller, so both families are held to the same bytes. Codes 2 to
    // 6 don't pair by adding 80 hex: code 2 reads with 13 and writes with 90. Code 9 skips address
    // byte 22, and its write ends in the low address byte 44, not in data, which would show as DD.
    std::vector<RequestCase> v = {
        {kind, 0, false, false, 0, "00 33 44"},
        {kind, 0, true, false, 0, "80 33 44 DD"},
        {kind, 1, false, false, 0, "03 44"},
        {kind, 1, true, false, 0, "83 44 DD"},
        {kind, 2, false, false, 0, "13 11 22 33 44"},
        {kind, 2, true, false, 0, "90 11 22 33 44 AA BB CC DD"},
        {kind, 3, false, false, 0, "14 11 22 33 44"},
        {kind, 3, true, false, 0, "91 11 22 33 44 AA BB CC DD"},
        {kind, 4, false, false, 0, "15 11 22 33 44"},
        {kind, 4, true, false, 0, "92 11 22 33 44 AA BB CC DD"},
        {kind, 5, false, false, 0, "16 11 22 33 44"},
        {kind, 5, true, false, 0, "93 11 22 33 44 AA BB CC DD"},
        {kind, 6, false, false, 0, "17 11 22 33 44"},
        {kind, 6, true, false, 0, "94 11 22 33 44 AA BB CC DD"},
        {kind, 7, false, true, 0, "0B 33 44"},
        {kind, 7, true, true, 0, "8B 33 44 DD"},
        {kind, 7, false, false, 0, "08 11 22 33 44"},
        {kind, 7, true, false, 0, "88 11 22 33 44 DD"},
        {kind, 8, false, false, 0, "09 11 22 33 44"},
        {kind, 8, true, false, 0, "89 11 22 33 44 AA BB CC DD"},
        {kind, 9, false, false, 0, "43 11 33 01"},
        {kind, 9, true, false, 0, "44 11 33 44"},
        {kind, 25, false, false, 0, ""},
        {kind, 25, true, false, 0, "19 DD"},
        {kind, 13, false, false, 0, ""},
    };
    return v;
}

std::vector<RequestCase> zp6630Cases() {
    std::vector<RequestCase> v = commonTo(3);
    // Codes 71 and 72 each work in one direction only: 71 writes with opcode 47 and 72 reads with
    // opcode 48. The opposite direction must yield nothing.
    v.push_back({3, 71, true, false, 2, "47 02 44 AA BB CC DD"});
    v.push_back({3, 71, false, false, 2, ""});
    v.push_back({3, 72, false, false, 5, "48 05 44 00"});
    v.push_back({3, 72, true, false, 5, ""});
    // Codes 10 and 12 do have requests on ZP6640, so these two rows catch a mix-up of the two
    // family tables.
    v.push_back({3, 10, false, false, 0, ""});
    v.push_back({3, 12, true, false, 0, ""});
    return v;
}

std::vector<RequestCase> zp6640Cases() {
    std::vector<RequestCase> v = commonTo(4);
    // Opcodes 48 and 47 are those of ZP6630's codes 72 and 71, but the second byte is fixed by the
    // code: 01 for code 10, 03 for 11 and 04 for 12. The selector passed is 0 and doesn't show up.
    v.push_back({4, 10, false, false, 0, "48 01 44 00"});
    v.push_back({4, 10, true, false, 0, "47 01 44 AA BB CC DD"});
    v.push_back({4, 11, false, false, 0, "48 03 44 00"});
    v.push_back({4, 11, true, false, 0, "47 03 44 AA BB CC DD"});
    v.push_back({4, 12, false, false, 0, "48 04 44 00"});
    v.push_back({4, 12, true, false, 0, "47 04 44 AA BB CC DD"});
    // A nonzero selector must not bring codes 71 and 72 to life on this family.
    v.push_back({4, 71, true, false, 2, ""});
    v.push_back({4, 72, false, false, 2, ""});
    return v;
}

INSTANTIATE_TEST_SUITE_P(ZP6630, RequestBytes, ::testing::ValuesIn(zp6630Cases()), requestName);
INSTANTIATE_TEST_SUITE_P(ZP6640, RequestBytes, ::testing::ValuesIn(zp6640Cases()), requestName);

// A plain TEST can share the name RequestBytes because the parameterized suites are registered
// with a prefix, such as ZP6620/RequestBytes.
TEST(RequestBytes, UnknownChipKindNumberHasNoFamily) {
    EXPECT_EQ(FamilyOfKindNumber(0), nullptr);
    EXPECT_EQ(FamilyOfKindNumber(5), nullptr);
    // ASSERT, not EXPECT: the next line dereferences the pointer.
    ASSERT_NE(FamilyOfKindNumber(3), nullptr);
    EXPECT_EQ(FamilyOfKindNumber(3)->name, "ZP6630");
}

// ---- through the link: carriage on the wire -----------------------------------------

struct WireCase {
    const char* name;
    int kind;
    bool write;
    int code;
    std::uint32_t data, address;
    bool dotted;
    const char* wire;  // every byte written, in order
};
void PrintTo(const WireCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(c.name, c.kind, c.write, c.code, zep::test::Hex{c.data},
                                 zep::test::Hex{c.address}, c.dotted, c.wire);
}

// LinkTest is already a GoogleTest fixture, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class CarriedRequest : public LinkTest, public ::testing::WithParamInterface<WireCase> {};

TEST_P(CarriedRequest, ReachesThePortCarried) {
    const WireCase& c = GetParam();
    openOnePort(kindOf(c.kind));
    link.SendRegisterRequest(c.write, c.code, c.data, c.address, c.dotted);
    // Joins all writes, so this check doesn't depend on how pacing splits them; the two pacing
    // tests below look at the split.
    EXPECT_EQ(hexOf(port.allWritten()), c.wire);
    EXPECT_EQ(link.pendingReply(), rkNone) << "the caller sets the reply kind";
}

// Kind 1 and 4 requests get 50 before every byte: 82 56 12 34 goes out as 50 82 50 56 50 12 50 34.
// Kind 2 gets 30 before each group of four, and only full groups go out. The dotted read 12 12 34
// has three bytes, so nothing is sent; 15 12 34 56 77 fills one group and 77 is left off.
INSTANTIATE_TEST_SUITE_P(
    Families, CarriedRequest,
    ::testing::Values(
        WireCase{"ZP6620ByteWrites", 1, true, 3, 0x1234, 0x56, false, "50 82 50 56 50 12 50 34"},
        WireCase{"ZP6620XdataRead", 1, false, 0, 0, 0x1000, false, "50 00 50 10 50 00"},
        WireCase{"ZP6610Groups", 2, false, 1, 0, 0x1004, false, "30 00 00 00 0D 30 00 00 04 01"},
        WireCase{"ZP6610DottedReadDropped", 2, false, 10, 0, 0x1234, true, ""},
        WireCase{"ZP6610FiveByteWriteLosesLast", 2, true, 6, 0x77, 0x123456, false, "30 15 12 34 56"},
        WireCase{"ZP6610NoCommandCode", 2, true, 4, 1, 1, false, ""},
        WireCase{"ZP6640Vdoin2", 4, false, 11, 0, 0x12, false, "50 48 50 03 50 12 50 00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTest, PacedFamiliesWaitDelayLenAfterEachPiece) {
    settings.DelayLen = 7;
    openOnePort(ckZP6630);
    link.SendRegisterRequest(false, 1, 0, 0x56);
    // The request 03 56 becomes two carried pieces, each written separately and followed by a
    // fixed 1 and then the DelayLen of 7.
    EXPECT_EQ(trace, (std::vector<std::string>{"write 50 03", "sleep 1", "sleep 7", "write 50 56", "sleep 1",
                                               "sleep 7"}));
    // The notes follow the pieces: one record per write, not one per request.
    EXPECT_EQ(note.records, (std::vector<std::string>{"sent 50 03", "sent 50 56"}));
}

TEST_F(LinkTest, UnpacedFamiliesSendTheCommandInOneWrite) {
    settings.DelayLen = 7;
    openOnePort(ckZP6620);
    link.SendRegisterRequest(false, 1, 0, 0x56);
    // DelayLen is set to 7 so that its absence here means something: both carried bytes share one
    // write, and only the sleep of 1 remains.
    EXPECT_EQ(trace, (std::vector<std::string>{"write 50 03 50 56", "sleep 1"}));
}

struct CommandCase {
    const char* name;
    int kind;
    // A plain function pointer is enough because the lambdas in the table capture nothing. Each
    // row can thus call a different Link method with its own arguments.
    void (*send)(Link&);
    const char* wire;
};
void PrintTo(const CommandCase& c, std::ostream* os) { *os << zep::test::fieldsText(c.name, c.kind, c.wire); }

class OtherCommands : public LinkTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(OtherCommands, AreCarriedLikeRequests) {
    openOnePort(kindOf(GetParam().kind));
    GetParam().send(link);
    EXPECT_EQ(hexOf(port.allWritten()), GetParam().wire);
}

// The bit commands use opcodes 03 and 83, the same as code 1 in the ZP6620 table. The link setup
// rows are the exception to the carriage: their four bytes go out with neither 50 nor 30 in front.
INSTANTIATE_TEST_SUITE_P(
    All, OtherCommands,
    ::testing::Values(
        CommandCase{"StopLog6620", 1, [](Link& l) { l.SendStopLog(); }, "50 FF 50 F0 50 F0 50 F0"},
        CommandCase{"StopLog6610", 2, [](Link& l) { l.SendStopLog(); }, "30 FF F0 F0 F0"},
        CommandCase{"ResumeLog6610", 2, [](Link& l) { l.SendResumeLog(); }, "30 FF F1 F1 F1"},
        CommandCase{"Upgrade6630", 3, [](Link& l) { l.SendUpgradeRequest(); }, "50 64 50 00"},
        CommandCase{"BitRead6620", 1, [](Link& l) { l.SendBitRead(0xA0); }, "50 03 50 A0"},
        CommandCase{"BitWrite6620", 1, [](Link& l) { l.SendBitWrite(0xA0, 0x5F); }, "50 83 50 A0 50 5F"},
        CommandCase{"LinkSetup6610", 2, [](Link& l) { l.SendLinkSetup(); }, "00 12 01 03"},
        CommandCase{"LinkSetup6640", 4, [](Link& l) { l.SendLinkSetup(); }, "00 13 01 00"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- transparent text -------------------------------------------------------------

struct HexTextCase {
    const char* text;
    const char* bytes;
};
void PrintTo(const HexTextCase& c, std::ostream* os) { *os << zep::test::fieldsText(c.text, c.bytes); }

class HexTextParsing : public ::testing::TestWithParam<HexTextCase> {};

// Blanks and tabs separate tokens, and characters after a token's second are ignored: 123 gives 12
// and 7fff gives 7F. A single character is the low digit, so 1 gives 01.
TEST_P(HexTextParsing, TakesOneOrTwoCharactersPerToken) {
    const HexTextBytes r = ParseHexTextBytes(GetParam().text);
    EXPECT_FALSE(r.tooMany);
    EXPECT_EQ(hexOf(r.bytes), GetParam().bytes);
}

// The texts contain blanks or are empty, which GoogleTest doesn't accept as test names, hence the
// detour through textName.
INSTANTIATE_TEST_SUITE_P(Texts, HexTextParsing,
                         ::testing::Values(HexTextCase{"a5 5a 1", "A5 5A 01"}, HexTextCase{"123", "12"},
                                           HexTextCase{"", ""}, HexTextCase{"   ", ""},
                                           HexTextCase{"  ff    0 \t", "FF 00"},
                                           HexTextCase{"F0 7fff", "F0 7F"}),
                         [](const auto& info) { return zep::test::textName(info.param.text); });

TEST(HexTextLimit, ThirtyTwoTokensPassAndThirtyThreeAreRefusedWhole) {
    std::string text;
    for (int i = 0; i < 32; ++i) text += "01 ";
    // The text ends in a blank, so this also shows that a trailing separator doesn't count as a
    // 33rd token.
    EXPECT_EQ(ParseHexTextBytes(text).bytes.size(), 32u);
    const HexTextBytes over = ParseHexTextBytes(text + "02");
    EXPECT_TRUE(over.tooMany);
    // Nothing of the first 32 tokens is kept, so a caller can't send a cut-off text by mistake.
    EXPECT_TRUE(over.bytes.empty());
}

TEST_F(LinkTest, SendHexTextLogsAndSendsUncarried) {
    openOnePort(ckZP6620);
    EXPECT_TRUE(link.SendHexText("a5 5a 1"));
    // Unlike a register request on this family, the bytes get no 50 in front and no sleep of 1
    // follows the write.
    EXPECT_EQ(trace, (std::vector<std::string>{"write A5 5A 01"}));
    ASSERT_EQ(log.lines.size(), 1u);
    // The log shows the parsed bytes, not the typed text: lower case, separated by commas, with 1
    // padded to 01.
    EXPECT_EQ(log.lines[0].text, "<< a5, 5a, 01");
    EXPECT_EQ(note.records, (std::vector<std::string>{"sent A5 5A 01"}));
}

TEST_F(LinkTest, SendHexTextPacesPairsAndAnOddLastByteOnZP6640) {
    settings.DelayLen = 3;
    openOnePort(ckZP6640);
    EXPECT_TRUE(link.SendHexText("a5 5a 1"));
    // Three bytes split into a pair and a single one, each followed by DelayLen. The sleep of 1
    // seen with paced register requests is absent.
    EXPECT_EQ(trace, (std::vector<std::string>{"write A5 5A", "sleep 3", "write 01", "sleep 3"}));
    // One record covers the whole text although it took two writes; paced register requests leave
    // one per piece.
    EXPECT_EQ(note.records, (std::vector<std::string>{"sent A5 5A 01"}));
}

TEST_F(LinkTest, SendHexTextOfTooManyTokensSendsNothingAndSaysWhy) {
    openOnePort(ckZP6620);
    std::string text;
    for (int i = 0; i < 33; ++i) text += "aa ";
    // 33 tokens is one over the limit. The refusal has to come before both the port and the log
    // are touched, and the user learns of it through one message.
    EXPECT_FALSE(link.SendHexText(text));
    EXPECT_TRUE(port.writes.empty());
    EXPECT_TRUE(log.lines.empty());
    ASSERT_EQ(dlg.messageCount(), 1u);
    EXPECT_EQ(dlg.lastMessage()->caption, "Error");
}

TEST_F(LinkTest, SendHexTextOfEmptyTextSendsNothing) {
    openOnePort(ckZP6620);
    // Blank text counts as success; false is what a refused text returns. No empty line is logged
    // either.
    EXPECT_TRUE(link.SendHexText("  "));
    EXPECT_TRUE(port.writes.empty());
    EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace zep::link::test

namespace zep::link::test {
namespace {

// A read's reply width is taken at once where a write of the space carries that many
// data bytes; where it is a guess every length is taken (and confirmed by what
// follows). The 8-byte form stands beside every width.
TEST(ReplyWidths, FactsAreSureAndGuessesTakeEveryLength) {
    const struct {
        ChipKind chip;
        int code;
        // Both are bit masks with one bit per reply length. In every row sure is a subset of
        // lengths, and the 8-byte form is never in it. ZP6620 code 3 writes two data bytes, so its
        // read allows 2 or 8 and is sure of 2. Codes 11 and 12 have no write to go by, so any
        // length is allowed and none is sure.
        ReplyLengths lengths, sure;
    } cases[] = {
        {ckZP6620, 0, LengthBit(1) | LengthBit(8), LengthBit(1)},
        {ckZP6620, 3, LengthBit(2) | LengthBit(8), LengthBit(2)},
        {ckZP6620, 7, LengthBit(4) | LengthBit(8), LengthBit(4)},
        {ckZP6620, 9, kAnyLength, 0},
        {ckZP6620, 10, kAnyLength, 0},
        {ckZP6620, 11, kAnyLength, 0},
        {ckZP6620, 12, kAnyLength, 0},
        {ckZP6610, 1, LengthBit(4) | LengthBit(8), LengthBit(4)},
        {ckZP6610, 9, LengthBit(4) | LengthBit(8), LengthBit(4)},
        {ckZP6610, 8, kAnyLength, 0},
        {ckZP6630, 9, kAnyLength, 0},
        {ckZP6640, 9, kAnyLength, 0},
        {ckZP6630, 72, LengthBit(4) | LengthBit(8), LengthBit(4)},
        {ckZP6640, 72, kAnyLength, 0},
        {ckZP6640, 11, LengthBit(4) | LengthBit(8), LengthBit(4)},
        {ckZP6640, 7, LengthBit(1) | LengthBit(8), LengthBit(1)},
    };
    for (const auto& c : cases) {
        // The rows run in a plain loop without test names of their own, so the message has to say
        // which one failed. EXPECT lets the remaining rows run.
        EXPECT_EQ(RequestReplyLengths(c.chip, c.code), c.lengths)
            << Family(c.chip).name << " code " << c.code;
        EXPECT_EQ(RequestSureLengths(c.chip, c.code), c.sure) << Family(c.chip).name << " code " << c.code;
    }
}

}  // namespace
}  // namespace zep::link::test
