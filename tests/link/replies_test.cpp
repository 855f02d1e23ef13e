// Reply values and texts, and what each reply handler hands to its window.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "link/replies.h"
#include "link_fixture.h"
#include "support/params.h"

namespace zep::link::test {
namespace {

using regmem::AccessState;

// A payload, the byte order asked for, and the number that must come out.
struct ValueCase {
    Bytes payload;
    bool firstByteFirst;
    std::uint32_t value;
};
void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(c.payload, c.firstByteFirst, zep::test::Hex{c.value});
}

class ReplyValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ReplyValues, FollowTheOrderRules) {
    const ValueCase& c = GetParam();
    EXPECT_EQ(ReplyValue(c.payload.data(), c.payload.size(), c.firstByteFirst), c.value);
}

// Eight bytes are a case of their own: the last four count, first byte highest, whatever the flag
// says. Otherwise the first byte is the highest or the lowest as the flag says, and only 32 bits
// remain. Of the five bytes 1 to 5, first-byte-first order loses the 1 and the other order loses
// the 5. No bytes give 0.
INSTANTIATE_TEST_SUITE_P(Payloads, ReplyValues,
                         ::testing::Values(ValueCase{{0x12, 0x34}, false, 0x3412},
                                           ValueCase{{0x12, 0x34}, true, 0x1234},
                                           ValueCase{{1, 2, 3, 4, 5, 6, 7, 8}, false, 0x05060708},
                                           ValueCase{{1, 2, 3, 4, 5, 6, 7, 8}, true, 0x05060708},
                                           ValueCase{{1, 2, 3, 4, 5}, true, 0x02030405},
                                           ValueCase{{1, 2, 3, 4, 5}, false, 0x04030201},
                                           ValueCase{{0xAB}, false, 0xAB}, ValueCase{{}, true, 0}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // spaces of the hex text are replaced. The order is added because the
                             // same payload appears with both flags, and the empty payload gets a
                             // word of its own.
                             std::string bytes = hexOf(info.param.payload);
                             std::replace(bytes.begin(), bytes.end(), ' ', '_');
                             return (bytes.empty() ? "NoBytes" : "Bytes_" + bytes) +
                                    (info.param.firstByteFirst ? "_FirstByteFirst" : "_LastByteFirst");
                         });

// The second argument is a minimum width. ABCDEF keeps its six digits when two are asked for, zero
// still gives one digit at width 0, and widths above eight are filled with zeros.
TEST(ReplyTexts, HexTextPadsButNeverCuts) {
    EXPECT_EQ(HexText(0x3412, 4), "3412");
    EXPECT_EQ(HexText(0x12, 8), "00000012");
    EXPECT_EQ(HexText(0xABCDEF, 2), "ABCDEF");
    EXPECT_EQ(HexText(0, 0), "0");
    EXPECT_EQ(HexText(5, 12), "000000000005");
}

// As text the zero ends the string and "x" is lost. As hex every byte is shown, the zero included,
// each followed by a space.
TEST(ReplyTexts, PrintTextStopsAtZeroOrShowsHex) {
    const Bytes b = {'o', 'k', 0, 'x'};
    EXPECT_EQ(PrintText(b.data(), b.size(), true), "ok");
    EXPECT_EQ(PrintText(b.data(), b.size(), false), "6F 6B 00 78 ");
}

// ---- handlers, through the receiver ---------------------------------------------

class Replies : public LinkTest {
protected:
    // Sends a complete reply of the given kind in the framing of the current chip, so setChipKind
    // must come first. The length goes into a single byte, so this helper is for short payloads
    // only.
    void answer(int kind, const Bytes& payload) {
        link.setPendingReply(kind);
        Bytes packet;
        if (link.framing() == Framing::Word)
            packet = {static_cast<std::uint8_t>(payload.size()), 0, 0, 0};
        else
            packet = {static_cast<std::uint8_t>(payload.size())};
        packet.insert(packet.end(), payload.begin(), payload.end());
        // Word framing pads a reply to whole words.
        while (link.framing() == Framing::Word && (packet.size() % 4) != 0) packet.push_back(0xEE);
        feed(packet);
    }
};

// Without littleEndian the first byte is the lowest, giving 3412, and with it the highest, giving
// 1234. The eight-byte reply has two digits per byte, so its 32-bit value gets eight zeros in
// front.
TEST_F(Replies, AccessTextFollowsLittleEndianOnZP6620) {
    link.setChipKind(ckZP6620);
    answer(rkAccess, {0x12, 0x34});
    access.state().littleEndian = true;
    answer(rkAccess, {0x12, 0x34});
    answer(rkAccess, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(reg.calls, (std::vector<std::string>{"data 3412", "data 1234", "data 0000000005060708"}));
}

TEST_F(Replies, TheLastAnswerSaysWhetherTheBoardAnsweredWithALengthThatFits) {
    openOnePort(ckZP6620);
    EXPECT_EQ(link.lastAnswer(), BoardAnswer::NotAsked);
    Expectation e;
    e.kind = rkAccess;
    // The expectation accepts a two-byte reply only. The three-byte packet sent further down
    // therefore counts as Misfit, which is kept apart from no answer at all.
    e.lengths = LengthBit(2);
    link.expect(e);
    EXPECT_EQ(link.lastAnswer(), BoardAnswer::Waiting);
    feed({0x02, 0x12, 0x34});
    EXPECT_EQ(link.lastAnswer(), BoardAnswer::Answered);
    link.expect(e);
    feed({0x03, 0x12, 0x34, 0x56});
    EXPECT_EQ(link.lastAnswer(), BoardAnswer::Misfit);
    // A reply nobody waits for, and a print, leave it as it is.
    feed({0xB0, 0x02, 'o', 'k'});
    EXPECT_EQ(link.lastAnswer(), BoardAnswer::Misfit);
    // A new open starts afresh.
    ASSERT_TRUE(link.SelectComPort(0));
    EXPECT_EQ(link.lastAnswer(), BoardAnswer::NotAsked);
}

// The width is fixed at eight digits here, so two bytes are filled up with zeros, where ZP6620
// would show 3412.
TEST_F(Replies, AccessTextHasEightDigitsOnZP6610) {
    link.setChipKind(ckZP6610);
    answer(rkAccess, {0x12, 0x34});
    EXPECT_EQ(reg.calls, (std::vector<std::string>{"data 00003412"}));
}

// With littleEndian set, an ordinary access would show 1234, but the dump gets 3412. The dump also
// comes before the pending bit read, so the register window sees no call. The packet is fed
// directly because expectValue has already said what is awaited.
TEST_F(Replies, DumpCollectionTakesTheAccessReplyInTheOtherOrder) {
    link.setChipKind(ckZP6620);
    access.state().littleEndian = true;
    access.state().pendingBitRead = true;
    dumps.state().collecting = true;  // a dump is under way
    dumps.expectValue();
    feed({0x02, 0x12, 0x34});
    EXPECT_EQ(dump.texts, (std::vector<std::string>{"3412"}));
    EXPECT_TRUE(reg.calls.empty());
}

TEST_F(Replies, PendingRegisterAccessStepsComeFirstInTheirOrder) {
    link.setChipKind(ckZP6620);
    AccessState& s = access.state();
    // Both steps are set, but one reply serves one step. The first goes to the bit write, and the
    // bit read keeps its flag and takes the second reply without being set again.
    s.pendingBitWrite = true;
    s.pendingBitRead = true;
    answer(rkAccess, {0x04});
    EXPECT_FALSE(s.pendingBitWrite) << "cleared once its reply is processed";
    // 0x04 has only bit 2 set, so bit 2 reads 1 here and bit 3 reads 0 in the next round.
    s.bitNumber = 2;
    answer(rkAccess, {0x04});
    EXPECT_FALSE(s.pendingBitRead);
    s.pendingBitRead = true;
    s.bitNumber = 3;
    answer(rkAccess, {0x04});
    s.shareMemoryBaseRequested = true;
    // The share memory base is read with the first byte highest, so 00 01 is 1 although
    // littleEndian is not set. The other order would give 0x0100.
    answer(rkAccess, {0x00, 0x01});
    EXPECT_TRUE(s.shareMemoryBaseKnown);
    EXPECT_EQ(s.shareMemoryBase, 1u);
    EXPECT_EQ(reg.calls, (std::vector<std::string>{"bitWrite 4", "bit 1", "bit 0", "share 1"}));
}

// The call is the whole text the register window must record, "data" for a read and "writeBack"
// for a write.
struct ByteAccessCase {
    bool write;
    std::uint32_t address;
    const char* call;
};
void PrintTo(const ByteAccessCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(c.write, zep::test::Hex{c.address}, c.call);
}

class ByteAccess : public Replies, public ::testing::WithParamInterface<ByteAccessCase> {};

// The low two bits of the address choose the byte, counted from the right of the word text
// 12345678: 0x100 is 78, 0x101 is 56 and 0x103 is 12. A write puts AB in that place and sends the
// whole word back, so 0x101 gives 1234AB78 with the other three bytes unchanged.
TEST_P(ByteAccess, PicksTheByteOfTheWordText) {
    link.setChipKind(ckZP6620);
    AccessState& s = access.state();
    s.pendingByteAccess = true;
    s.byteAccessWrite = GetParam().write;
    s.byteAccessAddress = GetParam().address;
    s.byteAccessNewByte = 0xAB;
    answer(rkAccess, {0x12, 0x34, 0x56, 0x78});  // first byte first: word text 12345678
    EXPECT_FALSE(s.pendingByteAccess) << "cleared by its reply";
    EXPECT_EQ(reg.calls, (std::vector<std::string>{GetParam().call}));
}

INSTANTIATE_TEST_SUITE_P(Addresses, ByteAccess,
                         ::testing::Values(ByteAccessCase{false, 0x100, "data 78"},
                                           ByteAccessCase{false, 0x101, "data 56"},
                                           ByteAccessCase{false, 0x103, "data 12"},
                                           ByteAccessCase{true, 0x101, "writeBack 1234AB78"},
                                           ByteAccessCase{true, 0x102, "writeBack 12AB5678"}),
                         [](const auto& info) {
                             return (info.param.write ? "Write" : "Read") + HexText(info.param.address, 0);
                         });

// ZP6630 hands over the full text 3412. The other two hand over only the lowest byte, which is the
// first one received, so four bytes and two bytes both end as 12.
TEST_F(Replies, AutoTestReadGetsTheWholeTextOrTheLowestByte) {
    autoTest.waiting = true;
    link.setChipKind(ckZP6630);
    answer(rkAccess, {0x12, 0x34});
    link.setChipKind(ckZP6610);
    answer(rkAccess, {0x12, 0x34, 0x56, 0x78});
    link.setChipKind(ckZP6620);
    answer(rkAccess, {0x12, 0x34});
    EXPECT_EQ(autoTest.randEdits, (std::vector<std::string>{"3412", "12", "12"}));
}

// Refresh rows do not use the eight-digit width of ZP6610, so two bytes give four digits. For the
// bit read 00 10 counts as 0x0010, first byte highest, and bit 4 is 1. Address 2 picks 34 out of
// 12345678. Each row is followed by "answered", whichever way its text was made.
TEST_F(Replies, RefreshRowGetsTwoDigitsPerByteOnEveryFamily) {
    link.setChipKind(ckZP6610);
    answer(rkRefresh, {0x12, 0x34});
    access.state().pendingBitRead = true;
    access.state().bitNumber = 4;
    answer(rkRefresh, {0x00, 0x10});
    access.state().pendingByteAccess = true;
    access.state().byteAccessAddress = 2;
    answer(rkRefresh, {0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(refresh.calls, (std::vector<std::string>{"row 3412", "answered", "rowBit 1", "answered",
                                                       "row 34", "answered"}));
    EXPECT_EQ(link.pendingReply(), rkNone);
}

// littleEndian stays set when the chip changes, so the last line is also first byte first, now
// with all eight digits of the word.
TEST_F(Replies, ScriptLinesFollowTheFamilyDigits) {
    link.setChipKind(ckZP6620);
    answer(rkScript, {0x12, 0x34});
    access.state().littleEndian = true;
    answer(rkScript, {0x12, 0x34});
    link.setChipKind(ckZP6610);
    answer(rkScript, {0x12, 0x34, 0x00, 0x00});
    EXPECT_EQ(script.lines, (std::vector<std::string>{"<< 3412", "<< 1234", "<< 12340000"}));
}

// isText chooses the print's opening byte, 0xB0 or 0xA0, while stamp and toFile go to the log fake
// before the packet is fed.
struct PrintCase {
    const char* name;
    bool stamp, toFile, isText;
    Bytes payload;
    const char* line;
};
void PrintTo(const PrintCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(c.name, c.stamp, c.toFile, c.isText, c.payload, c.line);
}

class TargetPrint : public Replies, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(TargetPrint, BuildsTheLogLine) {
    const PrintCase& c = GetParam();
    std::tm t{};
    t.tm_year = 124;
    t.tm_mday = 1;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 0;
    // A negative value lets mktime find out whether summer time applies, so the stamp shows
    // 09:05:00 in any local time zone. The month stays 0, which is January.
    t.tm_isdst = -1;
    // time_t counts whole seconds, so the milliseconds that the stamp must show are added
    // afterwards.
    clk.wall = std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(123);
    log.stamp = c.stamp;
    log.toFile = c.toFile;
    link.setChipKind(ckZP6620);
    Bytes packet = {static_cast<std::uint8_t>(c.isText ? 0xB0 : 0xA0),
                    static_cast<std::uint8_t>(c.payload.size())};
    packet.insert(packet.end(), c.payload.begin(), c.payload.end());
    feed(packet);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].text, c.line);
    EXPECT_EQ(log.lines[0].toFile, c.toFile);
}

// The same "hello" with a line feed loses it when it goes to the file and keeps it in the memo.
// The stamp stands before the text with no space between them.
INSTANTIATE_TEST_SUITE_P(
    Lines, TargetPrint,
    ::testing::Values(
        PrintCase{"FileDropsLineFeed", false, true, true, {'h', 'e', 'l', 'l', 'o', '\n'}, "hello"},
        PrintCase{"MemoKeepsLineFeed", false, false, true, {'h', 'e', 'l', 'l', 'o', '\n'}, "hello\n"},
        PrintCase{"Stamped", true, false, true, {'h', 'i'}, "(09:05:00.123)hi"},
        PrintCase{"Bytes", false, false, false, {0x00, 0x5A}, "00 5A "}),
    [](const auto& info) { return std::string(info.param.name); });

// A stamp such as (09:05:00.123) takes 14 characters, so the 250 of the print would make a line of
// 264. The limit of 255 applies to the finished line and not just to the print text.
TEST_F(Replies, FileLineOfAStampedLongPrintIsCutTo255) {
    log.stamp = true;
    log.toFile = true;
    link.setChipKind(ckZP6620);
    Bytes packet = {0xB0, 250};
    packet.insert(packet.end(), 250, 'q');
    feed(packet);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].text.size(), 255u);
}

// The receiver must not clear the pending kind after the handler returns if the handler has set a
// new one. Otherwise the reply 01 00 would be thrown away as stray and the written word would
// never be confirmed.
TEST_F(Replies, AFollowUpRequestFromTheHandlerKeepsItsKind) {
    // A byte write sends its word back from inside the handler and waits for that reply.
    struct WritingBack : FakeReg {
        Link* link = nullptr;
        // Calls the base first so that the write is still recorded, then sets the pending kind
        // while the first reply is being dispatched, which is the moment under test.
        void writeBackWord(std::uint32_t w) override {
            FakeReg::writeBackWord(w);
            link->setPendingReply(rkAccess);
        }
    } writer;
    writer.link = &link;
    access.state().pendingByteAccess = true;
    access.state().byteAccessWrite = true;
    access.setView(&writer);
    // The writer is set both as the view and for the follow-ups, so that the write back and the
    // later "data 00" end up in the same list.
    access.setFollowUps(&writer);
    link.setChipKind(ckZP6620);
    answer(rkAccess, {0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(link.pendingReply(), rkAccess);
    feed({0x01, 0x00});
    EXPECT_EQ(link.pendingReply(), rkNone);
    EXPECT_EQ(writer.calls.back(), "data 00");
}

// With all windows gone and the log and note subscriptions dropped, the observer is the only place
// left to see results. Each reply must still be turned into text, reported with its kind number
// and cleared, so a closed window cannot leave the link waiting.
TEST_F(Replies, MissingWindowsAreSkipped) {
    link.setWindows({});
    log.subscription.reset();
    note.subscription.reset();
    access.setView(nullptr);
    access.setRefreshRows(nullptr);
    link.setChipKind(ckZP6620);
    std::vector<std::string> seen;
    link.setReplyObserver(
        [&](const ReplyEvent& e) { seen.push_back(std::to_string(e.kind) + " " + e.text); });
    answer(rkAccess, {0x12, 0x34});
    answer(rkRefresh, {0x01});
    answer(rkScript, {0x02});
    feed({0xB0, 0x02, 'h', 'i'});
    EXPECT_EQ(seen, (std::vector<std::string>{"1 3412", "2 01", "4 02", "3 hi"}));
    EXPECT_EQ(link.pendingReply(), rkNone);
}

}  // namespace
}  // namespace zep::link::test
